/*
 * Checks the colour computed for each row of a vertical gradient against the pixels really
 * painted, and that a label with no text keeps the height of one line.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "app/shell/controls/GradientShape.h"
#include "tests/app/shell/controls/PixelProbe.h"

using namespace app;
namespace ui = platform::ui;

TEST(GradientShape, Rows) {
  TKQGShape S;
  S.SetColor(0x000000);
  S.SetColorTo(0x0000FF);
  S.SetBounds(0, 0, 4, 5);
  // Five rows make four steps of 255 / 4: row 2 is 127.5 and becomes 0x80, row 3 is 191.25 and
  // becomes 0xBF.
  EXPECT_EQ(S.Gradient(), (std::vector<ui::TColor>{0x00, 0x40, 0x80, 0xBF, 0xFF}));  // 63.75 per row, halves up
  const QImage I = S.grab().toImage();
  for (int y = 0; y < 5; ++y) EXPECT_EQ(Pixel(I, 3, y), S.Gradient()[size_t(y)]);
  S.SetBounds(0, 0, 4, 1);
  EXPECT_EQ(S.Gradient(), (std::vector<ui::TColor>{0xFF}));  // height 1: the end colour
  EXPECT_EQ(Pixel(S.grab().toImage(), 0, 0), 0xFFu);
  S.SetColorTo(0x000000);
  S.SetBounds(0, 0, 4, 3);
  EXPECT_EQ(S.Gradient(), (std::vector<ui::TColor>{0, 0, 0}));  // one flat colour
  S.Loaded();
  EXPECT_EQ(S.ColorTo(), S.Color);
}

TEST(GradientShape, LabelMeasuresAnEmptyText) {
  TKQLabel L;
  L.Font.PixelHeight = 13;
  L.Caption = "";
  const ui::TRect Empty = L.TextRect(100);
  L.Caption = "x";
  EXPECT_GT(Empty.Height(), 0);  // an empty text still measures one line
  EXPECT_EQ(Empty.Height(), L.TextRect(100).Height());
}
