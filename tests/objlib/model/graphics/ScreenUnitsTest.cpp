/*
 * Checks that points and pixels convert by the factor 96 / 72 in both directions, so 9 points are
 * 12 pixels, and that negative lengths keep their sign.
 */
#include <gtest/gtest.h>

#include "objlib/model/graphics/ScreenUnits.h"

namespace objlib {
namespace {

TEST(ModelScreenUnits, PointsAndPixelsAtNinetySixPerInch) {
  struct TCase {
    double Points, Pixels;
  };
  const TCase Cases[] = {{0, 0}, {72, 96}, {9, 12}, {-36, -48}, {595.5, 794}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Points);
    EXPECT_DOUBLE_EQ(PointsToPixels(C.Points), C.Pixels);
    EXPECT_DOUBLE_EQ(PixelsToPoints(C.Pixels), C.Points);
    EXPECT_DOUBLE_EQ(PixelsToPoints(PointsToPixels(C.Points)), C.Points);
  }
}

}  // namespace
}  // namespace objlib
