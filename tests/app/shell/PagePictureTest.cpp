// The page picture's geometry, resolution and area average.
#include <gtest/gtest.h>

#include "app/shell/core/PagePicture.h"

namespace {

TEST(ThumbnailGeometry, PlacesThePageAsAThreeHundredDpiRenderingWould) {
  struct {
    double W, H;
    int32_t X0, Y0, Width, Height;
  } const Cases[] = {
      {8.5, 11, 18, 0, 124, 160},  // Letter: full height, centred across
      {11, 8.5, 0, 18, 160, 124},  // Letter turned
      {2, 2, 0, 0, 160, 160},      // square
      {200, 200, 0, 0, 160, 160},  // a 200-inch page
  };
  for (const auto& C : Cases) {
    const app::TThumbnailGeometry G = app::ThumbnailGeometry(C.W, C.H);
    EXPECT_EQ(G.X0, C.X0) << C.W << "x" << C.H;
    EXPECT_EQ(G.Y0, C.Y0) << C.W << "x" << C.H;
    EXPECT_EQ(G.Width, C.Width) << C.W << "x" << C.H;
    EXPECT_EQ(G.Height, C.Height) << C.W << "x" << C.H;
  }
}

TEST(ThumbnailDPI, TwiceTheShownSizeAndThirtySixAtTheLeast) {
  // Hairlines are faded to their 300-dpi share of a pixel, so twice the shown size is enough.
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(8.5, 11), 36);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(4, 3), 80);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(2, 1), 160);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(20, 40), 36);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(200, 200), 36);
}

TEST(AreaAverage, MeansTheSourceAreaOfEachPixel) {
  // Alternating black and white columns halve to grey; the margins stay black.
  platform::TBitmap Source;
  Source.Recreate(248, 320, platform::TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < 320; ++y)
    for (int32_t x = 0; x < 248; x += 2)
      for (int c = 0; c < 3; ++c) Source.ScanLine(y)[x * 3 + c] = 255;
  platform::TBitmap Target;
  Target.Recreate(160, 160, platform::TPixelFormat::pf24bit, 0);
  app::AreaAverage(Source, Target, app::ThumbnailGeometry(8.5, 11));
  for (int32_t y : {0, 80, 159}) {
    EXPECT_EQ(Target.ScanLine(y)[0], 0);
    EXPECT_EQ(Target.ScanLine(y)[17 * 3], 0);
    EXPECT_NEAR(Target.ScanLine(y)[18 * 3], 128, 1);
    EXPECT_NEAR(Target.ScanLine(y)[141 * 3 + 2], 128, 1);
    EXPECT_EQ(Target.ScanLine(y)[142 * 3], 0);
  }
}

}  // namespace
