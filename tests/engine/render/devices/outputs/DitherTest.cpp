// Error diffusion to black and white: the threshold, flat pictures and the borders.
#include <gtest/gtest.h>

#include <numeric>

#include "engine/render/devices/outputs/Dither.h"
#include "platform/graphics/Graphics.h"

namespace engine {
namespace {

platform::TBitmap Flat(int32_t W, int32_t H, uint8_t Grey) {
  platform::TBitmap b;
  b.Recreate(W, H, platform::TPixelFormat::pf24bit, Grey);
  return b;
}

TEST(Dither, TheThresholdLiesBetween127And128) {
  EXPECT_EQ(MonochromeIndex(127, 127, 127), 0);
  EXPECT_EQ(MonochromeIndex(128, 128, 128), 1);
  EXPECT_EQ(MonochromeIndex(255, 0, 0), 0);
  EXPECT_EQ(MonochromeIndex(0, 255, 0), 1);
}

TEST(Dither, FlatPicturesAndMidGrey) {
  for (const uint8_t grey : {uint8_t(0), uint8_t(255)}) {
    const std::vector<uint8_t> out = DitherToMonochrome(Flat(37, 11, grey));
    ASSERT_EQ(out.size(), 37u * 11u);
    for (const uint8_t v : out) ASSERT_EQ(v, grey ? 1 : 0);
  }
  // About half the pixels of mid grey are white, spread over the picture, border columns included.
  const std::vector<uint8_t> grey = DitherToMonochrome(Flat(64, 64, 128));
  const double share = std::accumulate(grey.begin(), grey.end(), 0.0) / double(grey.size());
  EXPECT_NEAR(share, 0.5, 0.03);
  int32_t leftWhite = 0, rightWhite = 0;
  for (int32_t y = 0; y < 64; ++y) leftWhite += grey[size_t(y) * 64], rightWhite += grey[size_t(y) * 64 + 63];
  EXPECT_GT(leftWhite, 16);
  EXPECT_GT(rightWhite, 16);
}

TEST(Dither, OnePixelAndEmptyPictures) {
  EXPECT_EQ(DitherToMonochrome(Flat(1, 1, 200)), std::vector<uint8_t>{1});
  EXPECT_TRUE(DitherToMonochrome(platform::TBitmap()).empty());
}

}  // namespace
}  // namespace engine
