#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "app/shell/controls/GradientButton.h"
#include "platform/ui/StandardControls.h"
#include "tests/app/shell/controls/PixelProbe.h"

using namespace app;
namespace ui = platform::ui;

namespace {

// Runs Body with a canvas over a fresh white picture and returns the picture.
QImage Painted(int W, int H, const std::function<void(TCanvas&)>& Body) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(Qt::white);
  QPainter P(&I);
  TCanvas C(P, {0, 0, W, H});
  Body(C);
  P.end();
  return I;
}

ui::TFont Arial(int Px) {
  ui::TFont F;
  F.Name = "Arial";
  F.PixelHeight = Px;
  return F;
}

}  // namespace

TEST(GradientKit, ChangeColor) {
  EXPECT_EQ(ChangeColor(0xF5F0E1, -10, -10, 0), 0xF5D8CAu);  // each channel by its own delta
  EXPECT_EQ(ChangeColor(0x000000, 5, -5, 0), 0x000005);      // a zero channel takes Max(0, delta)
  EXPECT_EQ(ChangeColor(0x808080, 20, 20, 20), 0x808080);    // positive deltas leave a channel alone
  EXPECT_EQ(ChangeColor(0xFFFFFF, -5, -5, -5), 0xF2F2F2);
  TVLRBCButtonAppearance A;
  EXPECT_EQ(A.ColorDown, ChangeColor(A.ColorHot, -10, -10, 0));
  EXPECT_EQ(A.ColorDisabled, 0xF2F2F2u);
}

TEST(GradientKit, DrawGradientBands) {
  const QImage I = Painted(10, 64, [](TCanvas& C) {
    DrawGradient(C, 0x000000, 0x0000FF, 0x00FF00, 32, {0, 0, 10, 64}, false);
  });
  EXPECT_EQ(Pixel(I, 5, 1), 0x000000u);   // first band: the start colour exactly
  EXPECT_EQ(Pixel(I, 5, 62), 0x0000F7u);  // last band: start + Round(31 x 255 / 32)
  EXPECT_EQ(Pixel(I, 5, 3), 0x000008u);   // band 1: Round(7.97)
  EXPECT_EQ(Pixel(I, 0, 30), 0x00FF00u);  // the outline
  EXPECT_EQ(Pixel(I, 9, 63), 0x00FF00u);
}

TEST(GradientKit, CalcTextWraps) {
  QImage I(10, 10, QImage::Format_RGB32);
  QPainter P(&I);
  TCanvas C(P, {0, 0, 10, 10});
  C.Font = Arial(12);
  const int Word = C.TextWidth("word"), Two = C.TextWidth("word word");
  EXPECT_EQ(TVLRBCTools::CalcText(C, "word word word", ' ', Two + 1), (std::vector<std::string>{"word word", "word"}));
  // A word wider than the line stands alone, and every later word too.
  EXPECT_EQ(TVLRBCTools::CalcText(C, "a wordwordwordword b c", ' ', Word + 1),
            (std::vector<std::string>{"a", "wordwordwordword", "b", "c"}));
  // CR LF between blanks breaks the line; inside a word it splits the word.
  EXPECT_EQ(TVLRBCTools::WrapLines(C, "one \r\n two", ' ', 1000), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(TVLRBCTools::WrapLines(C, "one tw\r\no", ' ', 1000), (std::vector<std::string>{"one tw", "o"}));
  EXPECT_TRUE(TVLRBCTools::CalcText(C, "x", ' ', -1).empty());
  const int H = TVLRBCTools::DrawText(C, "word word word", ' ', true, false, 0, {0, 0, Two + 1, 100});
  EXPECT_EQ(H, 2 * C.TextHeight("word"));
}

TEST(GradientKit, MakeGrayAndRed) {
  QImage I(2, 1, QImage::Format_ARGB32);
  I.setPixel(0, 0, qRgba(10, 20, 40, 200));
  I.setPixel(1, 0, qRgba(255, 0, 1, 255));
  QImage G = I, R = I;
  TVLRBCTools::MakeGray(G);
  TVLRBCTools::MakeRed(R);
  EXPECT_EQ(G.pixel(0, 0), qRgba(23, 23, 23, 200));
  EXPECT_EQ(G.pixel(1, 0), qRgba(85, 85, 85, 255));
  EXPECT_EQ(R.pixel(0, 0), qRgba(23, 0, 0, 200));
}

TEST(GradientKit, TokenizerAndStates) {
  TVLRToken T;
  T.SetText("  ab  c ");
  std::string W;
  T.NextToken(W);
  EXPECT_EQ(W, "ab");
  T.NextToken(W);
  EXPECT_EQ(W, "c");
  T.NextToken(W);
  EXPECT_EQ(W, "");
  TVLRBCButtonV2 B;
  int Clicks = 0;
  B.OnClick = [&](TVLRBCButtonV2*) { ++Clicks; };
  B.Style = TVLRStyle::vlrcheck;
  B.Click();
  B.Click();
  EXPECT_FALSE(B.Checked());
  B.Style = TVLRStyle::vlrradio;
  B.Click();
  EXPECT_FALSE(B.Checked());
  B.SetDesactivated(true);
  EXPECT_FALSE(B.isEnabled());
  B.Click();
  EXPECT_EQ(Clicks, 3);
  B.SetDesactivated(false);
  EXPECT_TRUE(B.isEnabled());
  B.SetFilename("/nonexistent/picture.PNG");  // capitals: not loaded, no error
  EXPECT_TRUE(B.PNGObject().isNull());
}

namespace {

// A 100 x 60 office button on a panel of a known colour, with colours easy to tell apart.
struct TButtonOnPanel {
  ui::TPanel Panel;
  TVLRBCButtonV2* Button;
  TButtonOnPanel() {
    Panel.resize(120, 80);
    Panel.Color = 0x123456;
    Button = new TVLRBCButtonV2(&Panel);
    Button->setGeometry(10, 10, 100, 60);
    TVLRBCButtonAppearance& A = Button->Appearance;
    A.Color = 0x0000FF, A.ColorTo = 0x0000F0, A.ColorMirror = 0x00FF00, A.ColorMirrorTo = 0x00F000;
    A.ColorHot = 0xFF0000, A.ColorHotTo = 0xF00000, A.ColorMirrorHot = 0xFFFF00, A.ColorMirrorHotTo = 0xF0F000;
    A.BorderColor = 0x010101, A.BorderColorHot = 0x020202;
    Panel.show();
  }
  QImage Grab() { return Panel.grab().toImage(); }
};

}  // namespace

TEST(GradientButton, StatesByPixels) {
  TButtonOnPanel T;
  QImage I = T.Grab();
  EXPECT_EQ(Pixel(I, 60, 11), 0x0000FFu);  // upper gradient starts at Color
  EXPECT_EQ(Pixel(I, 60, 40), 0x00FF00u);  // lower gradient starts at ColorMirror
  EXPECT_EQ(Pixel(I, 10, 10), 0x010101u);  // square corner: border there
  EXPECT_EQ(Pixel(I, 10, 40), 0x010101u);
  EXPECT_EQ(Pixel(I, 5, 5), 0x123456u);
  QTest::mousePress(T.Button, Qt::LeftButton, {}, QPoint(50, 30));
  I = T.Grab();
  EXPECT_TRUE(T.Button->Pressed());
  EXPECT_EQ(Pixel(I, 60, 11), 0xFF0000u);  // held: the Hot set
  EXPECT_EQ(Pixel(I, 60, 40), 0xFFFF00u);
  EXPECT_EQ(Pixel(I, 10, 40), 0x020202u);
  QTest::mouseRelease(T.Button, Qt::LeftButton, {}, QPoint(50, 30));
  EXPECT_EQ(Pixel(T.Grab(), 60, 11), 0x0000FFu);
  T.Button->Rounded = true;
  I = T.Grab();
  EXPECT_NE(Pixel(I, 10, 10), 0x010101u);  // rounded: the corner is not border
  EXPECT_EQ(Pixel(I, 60, 10), 0x010101u);
}

TEST(GradientButton, TransparentUntilPressed) {
  TButtonOnPanel T;
  T.Button->Transparent = true;
  QImage I = T.Grab();
  EXPECT_EQ(Pixel(I, 60, 20), 0x123456u);  // nothing drawn but picture and texts
  EXPECT_EQ(Pixel(I, 10, 40), 0x123456u);
  QTest::mousePress(T.Button, Qt::LeftButton, {}, QPoint(50, 30));
  I = T.Grab();
  EXPECT_EQ(Pixel(I, 60, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(I, 10, 40), 0x020202u);
  QTest::mouseRelease(T.Button, Qt::LeftButton, {}, QPoint(50, 30));
}

TEST(GradientButton, DeactivatedDrawsGrey) {
  TButtonOnPanel T;
  QImage Pic(10, 10, QImage::Format_ARGB32);
  Pic.fill(qRgb(255, 0, 0));
  T.Button->SetPNGObject(Pic);
  T.Button->SetDesactivated(true);
  const QImage I = T.Grab();
  EXPECT_EQ(Pixel(I, 15, 40), 0x555555u);  // the grey copy of the red picture
  EXPECT_EQ(Pixel(I, 10, 15), T.Button->Appearance.BorderColorDisabled);
}

// A picture given through the container shows on the button, and its grey copy when deactivated.
TEST(GradientButton, PictureSetterShowsThePictureAndItsGreyCopy) {
  TButtonOnPanel T;
  ui::TPicture Blue;
  Blue.Graphic = QImage(10, 10, QImage::Format_ARGB32);
  Blue.Graphic.fill(qRgb(0, 0, 255));
  T.Button->SetPicture(Blue);
  EXPECT_EQ(T.Button->Picture().Graphic, Blue.Graphic);
  EXPECT_EQ(T.Button->PNGObject().pixel(5, 5), qRgb(0, 0, 255));
  EXPECT_EQ(Pixel(T.Grab(), 15, 40), 0xFF0000u);  // 0x00BBGGRR: the blue picture at the left
  T.Button->SetDesactivated(true);
  EXPECT_EQ(Pixel(T.Grab(), 15, 40), 0x555555u);
  // An empty container leaves the picture the button has.
  T.Button->SetPicture(ui::TPicture());
  EXPECT_TRUE(T.Button->Picture().Empty());
  EXPECT_EQ(T.Button->PNGObject().pixel(5, 5), qRgb(0, 0, 255));
}
