/*
 * Draws a small scan in memory, writes it to a temp folder as BMP, PNG, JPEG or TIFF and runs the
 * two picture imports on it. The mark import has to cut the ink out on a transparent ground, or
 * make no file when the paper is blank; the signature import keeps the pixels or turns them grey.
 * Results are read back from disk, and the expected sizes and colours follow from the ink
 * rectangle that Scan draws, so a change there changes them too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/core/MarkPicture.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/imaging/TIFFPages.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

// A 500 x 400 scan: white paper, dark ink over (150, 150) to (349, 249) unless Blank.
platform::TBitmap Scan(bool Blank) {
  platform::TBitmap B;
  B.Recreate(500, 400, platform::TPixelFormat::pf24bit, 255);
  // The colour is 0x00BBGGRR, so this ink is R 16, G 24, B 32. It covers 200 x 100 pixels, the
  // numbers the tests below count on.
  if (!Blank)
    for (int32_t y = 150; y < 250; ++y)
      for (int32_t x = 150; x < 350; ++x) B.SetPixel(x, y, 0x00201810);
  return B;
}

// The scan written by the tree's own encoders in the format of Ext.
void WriteScan(const std::string& File, const std::string& Ext, bool Blank) {
  platform::TBitmap B = Scan(Blank);
  std::string Data;
  if (Ext == ".bmp") {
    platform::TMemoryStream S;
    B.SaveToStream(S);
    Data.assign(reinterpret_cast<const char*>(S.Memory()), size_t(S.Size()));
  } else if (Ext == ".png") {
    ASSERT_EQ(platform::WritePNG(B, 300, 300, Data), platform::TPNGResult::Ok);
  } else if (Ext == ".jpg") {
    platform::TJPEGCompressor C;
    ASSERT_TRUE(C.SetDefaults(500, 400, 3, JCS_RGB) && C.SetQuality(90) && C.Start());
    std::string Row(500 * 3, '\0');
    for (int32_t y = 0; y < 400; ++y) {
      const uint8_t* P = B.ScanLine(y);
      // Scan lines hold B, G, R and the compressor is set to JCS_RGB, so each pixel is turned
      // round: for c = 0 the byte at offset 2, red, goes first.
      for (int32_t x = 0; x < 500; ++x)
        for (int c = 0; c < 3; ++c) Row[size_t(x) * 3 + c] = char(P[x * 3 + 2 - c]);
      ASSERT_TRUE(C.WriteRow(reinterpret_cast<const uint8_t*>(Row.data())));
    }
    ASSERT_TRUE(C.Finish());
    Data.assign(reinterpret_cast<const char*>(C.Data()), C.Size());
  } else {
    platform::TTIFFPixels P;
    P.Width = 500;
    P.Height = 400;
    P.SamplesPerPixel = 3;
    P.Photometric = 2;
    for (int32_t y = 0; y < 400; ++y)
      for (int32_t x = 0; x < 500; ++x) {
        const uint8_t* S = B.ScanLine(y) + x * 3;
        P.Rows += char(S[2]);
        P.Rows += char(S[1]);
        P.Rows += char(S[0]);
      }
    std::string Error;
    ASSERT_TRUE(platform::WriteTIFFPage(P, platform::TTIFFWriteOptions(), Data, Error)) << Error;
  }
  qmtest::WriteFile(File, Data);
}

TEST(MarkPicture, InkOnPaperBecomesATransparentPNGAndBlankPaperNone) {
  qmtest::TempDir dir;
  struct TCase {
    const char* Ext;
    bool Blank;
    bool Made;
  };
  const TCase Cases[] = {{".bmp", false, true}, {".png", false, true}, {".jpg", false, true},
                         {".tif", false, true}, {".png", true, false}, {".jpg", true, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Ext) + (C.Blank ? " blank" : " ink"));
    const std::string Source = (dir / (std::string("scan") + C.Ext)).string();
    const std::string Target = (dir / "mark.png").string();
    // The cases share one target. Without this a mark from an earlier case would still be there
    // when blank paper must leave no file.
    std::filesystem::remove(Target);
    WriteScan(Source, C.Ext, C.Blank);
    ASSERT_EQ(ImportMarkPicture(Source, Target, 64, 25), C.Made);
    if (!C.Made) {
      EXPECT_FALSE(std::filesystem::exists(Target));
      continue;
    }
    platform::TImageProcessor Mark;
    Mark.LoadFromFile(Target);
    // The fifth-size box (30, 30)-(70, 50) widened by a twentieth before and twice after: 55 x 32.
    EXPECT_EQ(Mark.Width(), 275);
    // One fifth of 500 x 400 is 100 x 80. A twentieth of that is 5 and 4, so 40 + 5 + 10 = 55 and
    // 20 + 4 + 8 = 32; times five gives 275 x 160.
    EXPECT_EQ(Mark.Height(), 160);
    EXPECT_EQ(Mark.Alpha(0, 0), 0);  // the paper around is transparent
    EXPECT_EQ(Mark.Alpha(Mark.Width() - 1, Mark.Height() - 1), 0);
    // Counts fully opaque pixels only. The soft rim falls out, hence the tolerance of a tenth:
    // 15138 give or take 1513.
    int32_t Opaque = 0;
    for (int32_t y = 0; y < Mark.Height(); ++y)
      for (int32_t x = 0; x < Mark.Width(); ++x) Opaque += Mark.Alpha(x, y) == 255;
    // The ink at 0.87 of its size (174 x 87) stays, with a soft edge of its own.
    EXPECT_NEAR(Opaque, 174 * 87, 174 * 87 / 10);
  }
}

TEST(MarkPicture, SignaturePicturesKeepTheirPixelsOrTurnGrey) {
  qmtest::TempDir dir;
  const std::string Source = (dir / "sign.png").string();
  WriteScan(Source, ".png", false);
  ImportSignPicture(Source, (dir / "colour.bmp").string(), false);
  ImportSignPicture(Source, (dir / "grey.png").string(), true);
  platform::TImageProcessor Colour, Grey;
  Colour.LoadFromFile((dir / "colour.bmp").string());
  Grey.LoadFromFile((dir / "grey.png").string());
  EXPECT_EQ(Colour.Pixel(200, 200), 0x00201810u);
  // The sum is 22.52, which rounds to 23, or 0x17 in each channel.
  EXPECT_EQ(Grey.Pixel(200, 200), 0x00171717u);  // R 16, G 24, B 32: 0.299 x 16 + 0.587 x 24 + 0.114 x 32
  EXPECT_EQ(Grey.Alpha(0, 0), 255);
  EXPECT_THROW(ImportSignPicture(Source, (dir / "x.gif").string(), false), platform::EInvalidGraphic);
  EXPECT_THROW(ImportMarkPicture((dir / "none.png").string(), (dir / "m.png").string(), 64, 25),
               platform::EInvalidGraphic);
}

}  // namespace
}  // namespace app
