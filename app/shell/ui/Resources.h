// The pictures and cursors the windows share, read once from the Images folder after the engine has
// started; freed at shutdown together with the engine and with what other rooms read beside them.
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

// Loads the pictures and cursors, NoteIconWidth and NoteIconHeight. Answers the or-ed bits of the
// picture groups that failed (their pictures stay empty); an unreadable note picture raises.
int32_t LoadResources();
// Frees what the rooms registered with ReleaseWithResources (each once, latest first), the pictures
// and cursors (the platform's drag cursors are put back), then the engine.
void ReleaseResources();
// Has Release run by the next ReleaseResources, before the pictures go: a room that reads its own
// resources at start-up beside the shared pictures frees them with them. Registering a function
// that waits already changes nothing.
void ReleaseWithResources(void (*Release)());

}  // namespace app
