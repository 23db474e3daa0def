// The pictures and cursors the windows share, read once from the Images folder after the engine has
// started, with the installed fonts; freed at shutdown together with the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Canvas.h"

namespace app {

class TRVKBitmapCursor;

// Failure bits of LoadResources.
constexpr int32_t kArrowPicturesFailed = 1;
constexpr int32_t kPinPicturesFailed = 2;
constexpr int32_t kRowButtonPicturesFailed = 4;
constexpr int32_t kNavigationPicturesFailed = 8;

// The insertion arrows, reduced to 64 x 64 with their transparency.
extern platform::ui::TPicture ArrowLeftPicture, ArrowRightPicture;
// The row's show/hide pins and its buttons.
extern platform::ui::TPicture PinUpPicture, PinDownPicture, PinDisabledPicture;
extern platform::ui::TPicture RenamePicture, SavePicture, SaveAsPicture, DeletePicture, ClosePicture;
// The page editor's page navigation, its place button and its save button.
extern platform::ui::TPicture PreviousPicture, PreviousDisabledPicture, NextPicture, NextDisabledPicture;
extern platform::ui::TPicture ObjectPicture, SavePngPicture;
// The page-drag cursors; null when their file does not load.
extern std::unique_ptr<TRVKBitmapCursor> MoveCursor, CopyCursor;

// Loads the pictures and cursors, NoteIconWidth and NoteIconHeight, the installed fonts (FontList),
// the object kinds a host-driven run offers and the favorites. Answers the or-ed bits of the picture
// groups that failed (their pictures stay empty); an unreadable note picture or favorites file raises.
int32_t LoadResources();
// Frees the favorites, the pictures and cursors (the platform's drag cursors are put back), then the
// engine.
void ReleaseResources();

}  // namespace app
