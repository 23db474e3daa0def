/*
 * Writes a 3 x 2 bitmap as PNG and reads it back, checking that pixels, alpha and density survive,
 * then that damaged files and a picture over the pixel limit are both answered with Damaged.
 * ReadPNG gives 32-bit pixels even for a 24-bit source, so the two bitmaps are compared with
 * different strides.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/PNGCodec.h"

using namespace platform;

namespace {

TBitmap Pixels(TPixelFormat Format) {
  TBitmap B;
  B.SetPixelFormat(Format);
  B.SetSize(3, 2);
  const int Bytes = Format == TPixelFormat::pf32bit ? 4 : 3;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      for (int k = 0; k < Bytes; ++k) B.ScanLine(y)[x * Bytes + k] = uint8_t(10 * x + 60 * y + k);
  return B;
}

TEST(PNGCodec, BitmapsGoThroughBothWays) {
  for (const bool Alpha : {false, true}) {
    SCOPED_TRACE(Alpha);
    const TBitmap Source = Pixels(Alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    std::string File;
    ASSERT_EQ(WritePNG(Source, 300, 150, File), TPNGResult::Ok);
    TBitmap Back;
    TPNGInfo Info;
    ASSERT_EQ(ReadPNG(File, 1000, Back, Info), TPNGResult::Ok);
    EXPECT_EQ(Info.Alpha, Alpha);
    // PNG keeps density in whole pixels per metre: 300 dpi is stored as 11811, which reads back as
    // 299.9994.
    EXPECT_NEAR(Info.DpiX, 300, 0.1);
    EXPECT_NEAR(Info.DpiY, 150, 0.1);
    ASSERT_EQ(Back.PixelFormat(), TPixelFormat::pf32bit);
    ASSERT_EQ(Back.Width(), 3);
    ASSERT_EQ(Back.Height(), 2);
    const int Bytes = Alpha ? 4 : 3;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        for (int k = 0; k < Bytes; ++k) EXPECT_EQ(Back.ScanLine(y)[x * 4 + k], Source.ScanLine(y)[x * Bytes + k]);
        if (!Alpha) {
          EXPECT_EQ(Back.ScanLine(y)[x * 4 + 3], 255);
        }
      }
  }
}

TEST(PNGCodec, DamageAndSizesPastTheLimitAreRefused) {
  std::string File;
  ASSERT_EQ(WritePNG(Pixels(TPixelFormat::pf24bit), 96, 96, File), TPNGResult::Ok);
  TBitmap Back;
  TPNGInfo Info;
  EXPECT_EQ(ReadPNG(File, 5, Back, Info), TPNGResult::Damaged);  // 6 pixels
  EXPECT_EQ(ReadPNG(File.substr(0, File.size() / 2), 1000, Back, Info), TPNGResult::Damaged);
  EXPECT_EQ(ReadPNG("not a PNG", 1000, Back, Info), TPNGResult::Damaged);
  // A text chunk after the header claiming 1.25 GiB the file does not hold is refused as it is
  // found, nothing allocated for it (libpng would clear a buffer of that size first).
  const std::string Claim("\x50\x00\x00\x25tEXtdate", 12);
  // 33 bytes are the signature (8) and the whole header chunk (25), so the claim lands where the
  // next chunk starts.
  EXPECT_EQ(ReadPNG(File.substr(0, 33) + Claim + File.substr(33), 1000, Back, Info), TPNGResult::Damaged);
}

}  // namespace
