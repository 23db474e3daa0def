// What the page editor reads with the windows' shared pictures at start-up: the installed fonts its
// text panel offers, the object kinds a run offers, and the favorites. Freed with the shared pictures
// (ReleaseResources), not with a window, so that the next window of the run finds them again.
#pragma once

namespace app {

// Fills FontList, offers every object kind and reads the favorites; an unreadable favorites file
// raises its error, which names it. Registers ReleaseEditorResources with the shared pictures first,
// so that what was read before a failure is freed with them too.
void LoadEditorResources();
// Frees the favorites.
void ReleaseEditorResources();

}  // namespace app
