/*
 * Drives the picture controls through clicks, presses and state changes, and reads back which
 * picture, hint or position they end up with. Each state gets a picture of its own flat colour, so
 * one pixel is enough to tell which one is shown. The cursor test writes real BMP files, and the
 * last tests cover the hit test at a control's edges and the refusal to open help that does not
 * exist.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/shell/controls/ControlPoints.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/controls/TextWidth.h"
#include "app/shell/core/ProgramState.h"
#include "tests/support/TestSupport.h"

using namespace app;
namespace ui = platform::ui;

namespace {

ui::TPicture Filled(QRgb C) {
  ui::TPicture P;
  P.Graphic = QImage(4, 4, QImage::Format_ARGB32);
  P.Graphic.fill(C);
  return P;
}

}  // namespace

TEST(PictureControls, ThreeStateCheckBox) {
  TRVKCheckBox3State B;
  EXPECT_EQ(B.size(), QSize(20, 20));
  B.PictureUnchecked = Filled(qRgb(1, 1, 1));
  B.PictureChecked = Filled(qRgb(2, 2, 2));
  B.PictureDisabled = Filled(qRgb(3, 3, 3));
  B.HintChecked = "Hide", B.HintUnchecked = "Show", B.HintDisabled = "Off";
  B.Loaded();
  B.SetChecked(true);
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(2, 2, 2));
  B.SetEnabled(false);  // disabling a checked box shows the disabled picture and hint
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(3, 3, 3));
  EXPECT_EQ(B.Hint(), "Off");
  B.SetChecked(false);  // value changes, picture does not
  EXPECT_FALSE(B.Checked());
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(3, 3, 3));
  int Clicks = 0;
  B.OnClick = [&](TRVKCheckBox3State*) { ++Clicks; };
  B.Click();  // disabled: nothing
  EXPECT_EQ(Clicks, 0);
  // The value was cleared while the box was disabled, so it is set again here; otherwise enabling
  // would show the unchecked picture.
  B.SetChecked(true);
  B.SetEnabled(true);  // enabling again shows the checked picture
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(2, 2, 2));
  B.Click();
  EXPECT_FALSE(B.Checked());
  EXPECT_EQ(Clicks, 1);
}

TEST(PictureControls, BitmapCursor) {
  qmtest::TempDir Dir;
  QImage White(33, 33, QImage::Format_RGB888);
  White.fill(Qt::white);
  // A single black pixel at the centre, the only one that is not the transparent colour.
  White.setPixel(16, 16, qRgb(0, 0, 0));
  const std::string File = (Dir / "c.bmp").string();
  ASSERT_TRUE(White.save(QString::fromStdString(File), "BMP"));
  TRVKBitmapCursor C;
  EXPECT_EQ(C.Handle(), nullptr);
  ASSERT_TRUE(C.LoadFromFile(File, 0xFFFFFF, 50));
  // 33 x 50 / 100 = 16.5 is cut to 16, and the hot spot is the middle of the scaled picture, 16 /
  // 2 = 8.
  EXPECT_EQ(C.Bitmap.size(), QSize(16, 16));
  ASSERT_NE(C.Handle(), nullptr);
  EXPECT_EQ(C.Handle()->hotSpot(), QPoint(8, 8));
  // Paints over the black pixel, so the whole file is now the transparent colour.
  White.setPixel(16, 16, qRgb(255, 255, 255));
  ASSERT_TRUE(White.save(QString::fromStdString(File), "BMP"));
  ASSERT_TRUE(C.LoadFromFile(File, 0xFFFFFF, 100));  // every pixel transparent
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(C.MaskBitmap.pixel(x, y), qRgb(255, 255, 255));
  EXPECT_FALSE(C.LoadFromFile((Dir / "missing.bmp").string(), 0xFFFFFF, 100));
}

TEST(PictureControls, ImageButtonMovesByOnePixel) {
  // Parent must be declared before B: locals are destroyed in reverse order, so B leaves its
  // parent first and Parent never tries to delete an object on the stack.
  QWidget Parent;
  TVeskImageAdv B(&Parent);
  B.setGeometry(10, 10, 32, 32);
  B.SetAdvNormalPic(Filled(qRgb(1, 1, 1)));
  B.AdvDownPic = Filled(qRgb(2, 2, 2));
  B.AdvHotPic = Filled(qRgb(3, 3, 3));
  Parent.show();
  QTest::mousePress(&B, Qt::LeftButton);
  EXPECT_EQ(B.pos(), QPoint(11, 11));
  EXPECT_EQ(B.StartPosition(), QPoint(10, 10));
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(2, 2, 2));
  QTest::mouseRelease(&B, Qt::LeftButton);
  EXPECT_EQ(B.pos(), QPoint(10, 10));
  EXPECT_EQ(B.Picture.Graphic.pixel(0, 0), qRgb(3, 3, 3));
  // Pressing at (5, 5) moves the button to (6, 6), which the release compares with the kept start
  // (10, 10).
  B.move(5, 5);
  QTest::mousePress(&B, Qt::LeftButton);  // the start stays the first press's
  EXPECT_EQ(B.StartPosition(), QPoint(10, 10));
  QTest::mouseRelease(&B, Qt::LeftButton);
  EXPECT_EQ(B.pos(), QPoint(6, 6));  // not right of and below the start: stays
  B.SetEnabled(false);
  EXPECT_FALSE(B.isEnabled());
}

TEST(PictureControls, PointInControlTakesBothEdges) {
  QWidget W;
  W.resize(10, 5);
  EXPECT_TRUE(PointInControl(&W, 0, 0));
  // A control of 10 x 5 has its last pixel at (9, 4), yet (10, 5) still counts as inside.
  EXPECT_TRUE(PointInControl(&W, 10, 5));
  EXPECT_FALSE(PointInControl(&W, 11, 5));
  EXPECT_FALSE(PointInControl(&W, -1, 0));
}

TEST(PictureControls, HelpOpensOnlyARegularFile) {
  NLSFolder = "/nonexistent/";
  EXPECT_FALSE(ShowHelp("EN"));
  EXPECT_FALSE(ShowHelp("../x"));
  // The folder is a program global, so it is emptied again for later tests.
  NLSFolder.clear();
}
