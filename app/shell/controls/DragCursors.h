// The cursors shown while pages are dragged: the program's move or copy cursor installed as the
// screen's drag and no-drop cursors, and the platform's own put back at the end of the drag.
// DragCursorState (ProgramState.h) tells which is installed. GUI thread only.
#pragma once

namespace app {

// Installs MoveCursor (state 1) unless it is installed already; without a loaded move cursor the
// platform's cursors stay.
void SetMoveCursor();
// The same with CopyCursor (state 2).
void SetCopyCursor();
// Puts back the platform's cursors kept when the first program cursor was installed (state 0).
void RestoreDragCursors();

}  // namespace app
