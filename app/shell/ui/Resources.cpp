/*
 * Loads the pictures and drag cursors shared by the program's controls into global objects, and
 * frees them at shutdown. LoadResources reads them from ImagesFolder, calling CallProgress between
 * the steps, and gathers most failures as bits in its result; only an unreadable note icon stops
 * it with an exception. Other code can register a release function, which ReleaseResources runs
 * before it clears the pictures and cursors. ProgramMain calls ReleaseResources while its
 * TApplication still exists.
 */
#include "app/shell/ui/Resources.h"

#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/controls/DragCursors.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/texts/Messages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace ui = platform::ui;

ui::TPicture ArrowLeftPicture, ArrowRightPicture;
ui::TPicture PinUpPicture, PinDownPicture, PinDisabledPicture;
ui::TPicture RenamePicture, SavePicture, SaveAsPicture, DeletePicture, ClosePicture;
ui::TPicture PreviousPicture, PreviousDisabledPicture, NextPicture, NextDisabledPicture;
ui::TPicture ObjectPicture, SavePngPicture;
// Null before LoadResources, after ReleaseResources and when the cursor's file could not be
// loaded, so test before use.
std::unique_ptr<TRVKBitmapCursor> MoveCursor, CopyCursor;

namespace {

constexpr int32_t kArrowSize = 64;

// The rooms' releases waiting for ReleaseResources (GUI thread only, as the pictures).
std::vector<void (*)()> gReleases;

// Half size: each pixel's alpha is the mean of the source's at (2x, 2y) and (2x + 1, 2y + 1), its
// colour the source's at (2x, 2y), as a plain stretch takes it.
bool LoadArrow(const std::string& FileName, ui::TPicture& Target) {
  // Cleared first, so that a failed load leaves an empty picture and not an earlier one.
  Target.Clear();
  QImage Source = ui::ReadPictureFile(FileName);
  if (Source.isNull()) return false;
  Source = Source.convertToFormat(QImage::Format_ARGB32);
  // A picture of another size is stretched to 128 x 128, whatever its proportions. The loop below
  // relies on this, as it reads up to pixel 2 * 63 + 1 = 127 in both directions.
  if (Source.width() != 2 * kArrowSize || Source.height() != 2 * kArrowSize)
    Source = Source.scaled(2 * kArrowSize, 2 * kArrowSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (Source.isNull()) return false;
  QImage Arrow(kArrowSize, kArrowSize, QImage::Format_ARGB32);
  for (int y = 0; y < kArrowSize; ++y)
    for (int x = 0; x < kArrowSize; ++x) {
      // Alphas of 255 and 0 give 127, while the colour comes from A alone.
      const QRgb A = Source.pixel(2 * x, 2 * y), B = Source.pixel(2 * x + 1, 2 * y + 1);
      Arrow.setPixel(x, y, qRgba(qRed(A), qGreen(A), qBlue(A), (qAlpha(A) + qAlpha(B)) / 2));
    }
  Target.Graphic = Arrow;
  return true;
}

// On failure the target is left empty and the caller decides whether that counts.
bool LoadPicture(const char* Name, ui::TPicture& Target) {
  CallProgress(0);
  if (Target.LoadFromFile(ImagesFolder + Name)) return true;
  Target.Clear();
  return false;
}

std::unique_ptr<TRVKBitmapCursor> LoadCursor(const char* Name) {
  CallProgress(0);
  auto Cursor = std::make_unique<TRVKBitmapCursor>();
  if (!Cursor->LoadFromFile(ImagesFolder + Name, ui::clWhite, 100)) return nullptr;
  return Cursor;
}

// Bit is what LoadResources reports when the file fails. Pictures of one group share a bit, so the
// result tells which group is incomplete, not which file.
struct TPictureFile {
  const char* Name;
  ui::TPicture* Picture;
  int32_t Bit;
};

}  // namespace

// Returns 0 when no counted picture failed. A failure does not end the loading: the remaining
// files are still tried, and the bits add up.
int32_t LoadResources() {
  int32_t Result = 0;
  CallProgress(0);
  if (!LoadArrow(ImagesFolder + "QMD_Left128.png", ArrowLeftPicture)) Result |= kArrowPicturesFailed;
  CallProgress(0);
  if (!LoadArrow(ImagesFolder + "QMD_Right128.png", ArrowRightPicture)) Result |= kArrowPicturesFailed;
  const TPictureFile Files[] = {
      {"QMD_PinUp24.png", &PinUpPicture, kPinPicturesFailed},
      {"QMD_PinDown24.png", &PinDownPicture, kPinPicturesFailed},
      {"QMD_PinDis24.png", &PinDisabledPicture, kPinPicturesFailed},
      {"QMD_Rename24.png", &RenamePicture, kRowButtonPicturesFailed},
      {"QMD_Save24.png", &SavePicture, kRowButtonPicturesFailed},
      {"QMD_SaveAs24.png", &SaveAsPicture, kRowButtonPicturesFailed},
      {"QMD_Delete24.png", &DeletePicture, kRowButtonPicturesFailed},
      {"QMD_Close24.png", &ClosePicture, kRowButtonPicturesFailed},
      {"QMD_Rwd27En.png", &PreviousPicture, kNavigationPicturesFailed},
      {"QMD_Rwd27Dis.png", &PreviousDisabledPicture, kNavigationPicturesFailed},
      {"QMD_Fwd27En.png", &NextPicture, kNavigationPicturesFailed},
      {"QMD_Fwd27Dis.png", &NextDisabledPicture, kNavigationPicturesFailed},
  };
  for (const TPictureFile& F : Files)
    if (!LoadPicture(F.Name, *F.Picture)) Result |= F.Bit;
  // Failures of the cursors and of the next two pictures do not show in the result; they merely
  // leave a null cursor or an empty picture.
  MoveCursor = LoadCursor("QMD_cursorMove.bmp");
  CopyCursor = LoadCursor("QMD_cursorCopy.bmp");
  LoadPicture("QMD_PObj24.png", ObjectPicture);
  LoadPicture("QMD_Save24.png", SavePngPicture);
  CallProgress(0);
  const std::string NoteFile = ImagesFolder + "QMD_Note.png";
  // Only the size of the note icon is kept here. The exception comes before either value is set,
  // so both keep their previous values, and what was loaded above stays until ReleaseResources.
  const QImage Note = ui::ReadPictureFile(NoteFile);
  if (Note.isNull()) throw platform::Exception(UnreadablePictureText(NoteFile));
  NoteIconWidth = Note.width();
  NoteIconHeight = Note.height();
  CallProgress(0);
  return Result;
}

// Registering the same function again has no effect, so a caller may do so at each use and it
// still runs once.
void ReleaseWithResources(void (*Release)()) {
  if (std::find(gReleases.begin(), gReleases.end(), Release) == gReleases.end()) gReleases.push_back(Release);
}

void ReleaseResources() {
  // Taken first: a release that registers again waits for the next time.
  std::vector<void (*)()> Releases;
  Releases.swap(gReleases);
  // Last registered, first released: A, B, C run as C, B, A. The shared pictures and cursors still
  // exist at this point, so a release may use them.
  for (auto It = Releases.rbegin(); It != Releases.rend(); ++It) (*It)();
  RestoreDragCursors();
  for (ui::TPicture* P :
       {&ArrowLeftPicture, &ArrowRightPicture, &PinUpPicture, &PinDownPicture, &PinDisabledPicture, &RenamePicture,
        &SavePicture, &SaveAsPicture, &DeletePicture, &ClosePicture, &PreviousPicture, &PreviousDisabledPicture,
        &NextPicture, &NextDisabledPicture, &ObjectPicture, &SavePngPicture})
    P->Clear();
  MoveCursor.reset();
  CopyCursor.reset();
  // ProgramMain calls ReleaseEngine once more as it ends, so the engine's release has to bear a
  // second call.
  ReleaseEngine();
}

}  // namespace app
