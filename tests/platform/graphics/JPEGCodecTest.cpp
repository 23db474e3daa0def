#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics/JPEGCodec.h"

using namespace platform;

namespace {

// A Width × Height grey ramp compressed at quality 90.
std::string RampJPEG(uint32_t Width, uint32_t Height, bool Progressive = false) {
  TJPEGCompressor C;
  EXPECT_TRUE(C.SetDefaults(Width, Height, 1, JCS_GRAYSCALE));
  EXPECT_TRUE(C.SetQuality(90));
  if (Progressive) jpeg_simple_progression(&C.Info());
  EXPECT_TRUE(C.Start());
  std::vector<uint8_t> Row(Width);
  for (uint32_t y = 0; y < Height; ++y) {
    for (uint32_t x = 0; x < Width; ++x) Row[x] = uint8_t((x * 255) / (Width - 1));
    EXPECT_TRUE(C.WriteRow(Row.data()));
  }
  EXPECT_TRUE(C.Finish());
  return std::string(reinterpret_cast<const char*>(C.Data()), C.Size());
}

TEST(JPEGCodec, RowsGoThroughBothWays) {
  const std::string File = RampJPEG(64, 16);
  TJPEGDecompressor D;
  ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size()));
  EXPECT_EQ(D.Info().image_width, 64u);
  EXPECT_EQ(D.Info().image_height, 16u);
  ASSERT_TRUE(D.Start());
  std::vector<uint8_t> Row(64);
  while (D.Info().output_scanline < D.Info().output_height) ASSERT_TRUE(D.ReadRow(Row.data()));
  EXPECT_NEAR(Row[0], 0, 4);
  EXPECT_NEAR(Row[63], 255, 4);
  EXPECT_TRUE(D.Finish());
}

TEST(JPEGCodec, DamageEndsTheCallThatMeetsIt) {
  const std::string File = RampJPEG(64, 16);
  const struct {
    const char* Name;
    std::string Data;
  } Cases[] = {{"empty", ""}, {"no JPEG", "GIF89a"}, {"header cut", File.substr(0, 20)}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TJPEGDecompressor D;
    EXPECT_FALSE(D.ReadHeader(reinterpret_cast<const uint8_t*>(C.Data.data()), C.Data.size()));
    EXPECT_STRNE(D.Error(), "");
  }
  // Rows cut off: libjpeg fills them with grey and warns; only the end is missing.
  const std::string Cut = File.substr(0, File.size() - 2);
  TJPEGDecompressor D;
  ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(Cut.data()), Cut.size()));
  ASSERT_TRUE(D.Start());
  std::vector<uint8_t> Row(64);
  while (D.Info().output_scanline < D.Info().output_height) ASSERT_TRUE(D.ReadRow(Row.data()));
}

TEST(JPEGCodec, ScansPastTheBoundAreDamage) {
  const std::string File = RampJPEG(64, 16, true);
  for (const int MaxScans : {0, 2}) {
    SCOPED_TRACE(MaxScans);
    TJPEGDecompressor D(MaxScans);
    ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size()));
    const bool Started = D.Start();
    EXPECT_EQ(Started, MaxScans == 0);
    if (!Started) {
      EXPECT_STREQ(D.Error(), "More than 2 scans");
    }
  }
}

}  // namespace
