/*
 * Drives TImageProcessor through loading, editing, resampling and PNG saving, and checks sizes,
 * colours and alpha. Most pictures are drawn on a TBitmap, streamed as BMP and loaded from memory.
 * Edits act on the picture the processor holds, so expected values depend on the calls before
 * them. The last test reads a corpus from disk, where a refused picture must leave the processor
 * empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/graphics/PNGCodec.h"
#include "platform/imaging/ImageProcessor.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

// A W x H bitmap of Colour with one red pixel at (1, 1), as BMP bytes.
std::string BMPOf(int32_t W, int32_t H, TColor Colour) {
  TBitmap B;
  B.Recreate(W, H, TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) B.SetPixel(x, y, Colour);
  if (W >= 4) B.SetPixel(1, 1, 0x000000FF);
  TMemoryStream S;
  B.SaveToStream(S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.Size()));
}

TEST(ImageProcessor, OperationsKeepTheirGeometryAndColours) {
  TImageProcessor P;
  P.LoadFromData(BMPOf(10, 6, 0x00FFFFFF), "white");
  ASSERT_EQ(P.Width(), 10);
  EXPECT_EQ(P.Pixel(1, 1), 0x000000FFu);  // red as 0x00BBGGRR
  EXPECT_EQ(P.Alpha(1, 1), 255);
  P.ConvertToGray();
  EXPECT_EQ(P.Pixel(1, 1), 0x004C4C4Cu);  // 0.299 x 255 = 76
  EXPECT_EQ(P.Pixel(5, 5), 0x00FFFFFFu);
  // The arguments are two corners, both inside the result: columns 1 to 4 and rows 1 to 2 give 4 x
  // 2, and the marked pixel moves from (1, 1) to (0, 0).
  P.Crop(1, 1, 4, 2);
  EXPECT_EQ(P.Width(), 4);
  EXPECT_EQ(P.Height(), 2);
  EXPECT_EQ(P.Pixel(0, 0), 0x004C4C4Cu);
  P.EnlargeCanvas(8, 6, 0x00102030);  // centred: the old (0, 0) lands at (2, 2)
  EXPECT_EQ(P.Pixel(2, 2), 0x004C4C4Cu);
  EXPECT_EQ(P.Pixel(0, 0), 0x00102030u);
  EXPECT_EQ(P.Alpha(0, 0), 255);
  // The fill 0x102030 lies within the range and turns transparent; the old picture's 0x4C4C4C lies
  // above it and stays opaque.
  P.MakeRangeTransparent(0x00000000, 0x00303030);
  EXPECT_EQ(P.Alpha(0, 0), 0);
  EXPECT_EQ(P.Alpha(2, 2), 255);
  P.Crop(5, 5, 2, 2);  // nothing left between the corners
  EXPECT_TRUE(P.Empty());
}

TEST(ImageProcessor, ShrinkingAveragesEverySourcePixel) {
  TBitmap B;  // black and white columns
  B.Recreate(40, 20, TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; x += 2) B.SetPixel(x, y, 0x00FFFFFF);
  TMemoryStream S;
  B.SaveToStream(S);
  TImageProcessor P;
  P.LoadFromData(std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.Size())), "stripes");
  P.Resample(8, 4);
  // Each result pixel spans five source columns, two or three of them white. Equal weights over
  // just those five would give 102 or 153, outside the 112 to 144 allowed here; picking single
  // pixels would give 0 or 255.
  for (int32_t x = 1; x < 7; ++x) EXPECT_NEAR(int(P.Pixel(x, 2) & 0xFF), 128, 16) << x;
  P.Resample(16, 8);  // and growing stays smooth
  EXPECT_NEAR(int(P.Pixel(8, 4) & 0xFF), 128, 16);
}

TEST(ImageProcessor, SavedPNGHoldsTheAlphaAndReplacesTheFileWhole) {
  qmtest::TempDir dir;
  const std::string File = (dir / "mark.png").string();
  qmtest::WriteFile(File, "old");
  TImageProcessor P;
  P.LoadFromData(BMPOf(6, 4, 0x00FFFFFF), "white");
  // The upper bound belongs to the range: the white ground equals it and goes, while the red mark
  // stays opaque.
  P.MakeRangeTransparent(0x00F0F0F0, 0x00FFFFFF);
  P.SavePNG(File);
  TImageProcessor Back;
  // Read back by a second processor, so the alpha checked below comes from the file and not from
  // P.
  Back.LoadFromFile(File);
  EXPECT_EQ(Back.Width(), 6);
  EXPECT_EQ(Back.Alpha(0, 0), 0);
  EXPECT_EQ(Back.Alpha(1, 1), 255);
  EXPECT_EQ(Back.Pixel(1, 1), 0x000000FFu);
  size_t Entries = 0;
  for (const auto& E : std::filesystem::directory_iterator(dir.path())) Entries += E.is_regular_file();
  EXPECT_EQ(Entries, 1u);  // no work file left
  TImageProcessor Nothing;
  EXPECT_THROW(Nothing.SavePNG(File), EInvalidGraphic);
}

// Every corpus picture either loads with its size or is refused with EInvalidGraphic; bmpsuite's bad
// files are refused.
TEST(ImageProcessorCorpus, PicturesLoadOrAreRefusedCleanly) {
  const char* const Kinds[] = {"bmp", "gif", "jpeg", "png"};
  size_t Loaded = 0, Files = 0;
  for (const char* Kind : Kinds)
    for (const auto& Path : qmtest::CorpusFiles(std::string("img/") + Kind, "")) {
      ++Files;
      TImageProcessor P;
      try {
        P.LoadFromFile(Path.string());
        EXPECT_FALSE(P.Empty()) << Path;
        ++Loaded;
      } catch (const EInvalidGraphic&) {
        EXPECT_TRUE(P.Empty()) << Path;
      }
    }
  if (Files == 0) QM_SKIP_CORPUS("img");
  // Without this, a loader that refused every picture would pass the loop. It has to follow the
  // check for no files, since 0 > 0 fails.
  EXPECT_GT(Loaded, Files / 2);
  TImageProcessor Bad;
  EXPECT_THROW(Bad.LoadFromFile((qmtest::CorpusDir() / "img/bmp/bmpsuite-b-badbitcount.bmp").string()),
               EInvalidGraphic);
  EXPECT_THROW(Bad.LoadFromData("not a picture", "text"), EInvalidGraphic);
  EXPECT_THROW(Bad.LoadFromFile("/nonexistent/x.png"), EInvalidGraphic);
}

}  // namespace
}  // namespace platform
