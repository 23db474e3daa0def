// The page-drag cursors installed as the screen's drag and no-drop cursors, and put back.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QImage>

#include "app/shell/controls/DragCursors.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/Resources.h"
#include "platform/ui/ScreenCursors.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

namespace ui = platform::ui;

// The picture goes through a real BMP file because the cursor loads from a path. White is the
// transparent colour, so Colour must be something else to stay visible.
std::unique_ptr<TRVKBitmapCursor> CursorOf(const qmtest::TempDir& Dir, const char* Name, QRgb Colour) {
  QImage Picture(16, 16, QImage::Format_RGB888);
  Picture.fill(Qt::white);
  Picture.fill(Colour);
  const std::string File = (Dir / Name).string();
  EXPECT_TRUE(Picture.save(QString::fromStdString(File), "BMP"));
  auto Cursor = std::make_unique<TRVKBitmapCursor>();
  EXPECT_TRUE(Cursor->LoadFromFile(File, ui::clWhite, 100));
  return Cursor;
}

// Move and copy cursors are both bitmap cursors, so only their pictures tell them apart.
QImage Shown(ui::TCursor Id) { return ui::ScreenCursor(Id).pixmap().toImage(); }

TEST(DragCursors, InstalledOnceAndPutBack) {
  qmtest::TempDir Dir;
  MoveCursor = CursorOf(Dir, "move.bmp", qRgb(200, 0, 0));
  CopyCursor = CursorOf(Dir, "copy.bmp", qRgb(0, 0, 200));
  // The state is a program global, so the test sets its starting value itself.
  DragCursorState = 0;
  RestoreDragCursors();  // nothing installed: nothing to do
  EXPECT_EQ(DragCursorState, 0);
  EXPECT_EQ(ui::ScreenCursor(ui::crDrag).shape(), Qt::DragMoveCursor);
  const QImage Move = MoveCursor->Handle()->pixmap().toImage();
  // The second pass must not mistake the page cursor for the platform's own: the restore further
  // down still has to bring back the platform's shapes.
  for (int Twice = 0; Twice < 2; ++Twice) {
    SetMoveCursor();
    EXPECT_EQ(DragCursorState, 1);
    EXPECT_EQ(Shown(ui::crDrag), Move);
    EXPECT_EQ(Shown(ui::crNoDrop), Move);
  }
  // Goes from move to copy with no restore between, and a single restore afterwards still undoes
  // both.
  SetCopyCursor();
  EXPECT_EQ(DragCursorState, 2);
  EXPECT_EQ(Shown(ui::crDrag), CopyCursor->Handle()->pixmap().toImage());
  RestoreDragCursors();
  EXPECT_EQ(DragCursorState, 0);
  EXPECT_EQ(ui::ScreenCursor(ui::crDrag).shape(), Qt::DragMoveCursor);
  EXPECT_EQ(ui::ScreenCursor(ui::crNoDrop).shape(), Qt::ForbiddenCursor);
  // Without a cursor file the platform's cursors stay while the state still follows the drag.
  MoveCursor.reset();
  SetMoveCursor();
  EXPECT_EQ(DragCursorState, 1);
  EXPECT_EQ(ui::ScreenCursor(ui::crDrag).shape(), Qt::DragMoveCursor);
  RestoreDragCursors();
  // MoveCursor is already null, so both globals are left empty for later tests.
  CopyCursor.reset();
}

}  // namespace
}  // namespace app
