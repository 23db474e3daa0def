#include <gtest/gtest.h>

#include <cmath>

#include "pdfbase/color/ColorConversion.h"
#include "pdfbase/color/ColorManagement.h"

namespace pdfbase {
namespace {

// The corner table and the renderer's polynomial agree at 14 of the 16 corners; the polynomial
// shows magenta + yellow without blue (0 against 0.1412) and cyan + yellow bluer (0.4549 against
// 0.3137). The renderer keeps its polynomial so pages draw as before.
TEST(ColorConversion, CornerTableAgainstTheRenderersPolynomial) {
  TPDFSimpleColorManager Engine;
  for (int Corner = 0; Corner < 16; ++Corner) {
    const double C = (Corner >> 3) & 1, M = (Corner >> 2) & 1, Y = (Corner >> 1) & 1, K = Corner & 1;
    const auto Table = CMYKToRGBByCorners(C, M, Y, K);
    TPDFRGB Poly;
    Engine.CMYKToRGB({C, M, Y, K}, Poly);
    double Worst = 0;
    for (int I = 0; I < 3; ++I) Worst = std::max(Worst, std::fabs(Table[I] - Poly[I]));
    const bool SetApart = Corner == 0b0110 || Corner == 0b1010;
    EXPECT_EQ(Worst > 1e-3, SetApart) << "corner " << Corner;
  }
  const auto Cyan = CMYKToRGBByCorners(1, 0, 0, 0);
  EXPECT_DOUBLE_EQ(Cyan[1], 0.6784);
  EXPECT_DOUBLE_EQ(Cyan[2], 0.9373);
}

TEST(ColorConversion, RGBToCMYKTakesOutTheCommonPart) {
  EXPECT_EQ(RGBToCMYK<int>(0, 0, 0, 65536), (std::array<int, 4>{0, 0, 0, 65536}));
  EXPECT_EQ(RGBToCMYK<int>(65536, 0, 32768, 65536), (std::array<int, 4>{0, 65536, 32768, 0}));
  EXPECT_EQ(RGBToCMYK<double>(0.25, 0.5, 0.75, 1.0), (std::array<double, 4>{0.5, 0.25, 0, 0.25}));
}

}  // namespace
}  // namespace pdfbase
