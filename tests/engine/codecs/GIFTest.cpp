/*
 * Checks the GIF writer and decoder in memory and, where ImageMagick gives a reference, against
 * its pixels. Write turns a bitmap into the bytes of a file, Read decodes such bytes into a
 * bitmap, and Noise supplies repeatable input. The tests feed these helpers with generated
 * bitmaps, hand-built byte strings, files made by convert and a corpus. Exact comparisons ask for
 * a largest pixel difference of 0; only the quantiser test accepts loss.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/codecs/GIF.h"
#include "engine/core/EngineLimits.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using engine::TPDFGIFDecoder;
using engine::TPDFGIFWriter;
using platform::TBitmap;
using platform::TMemoryStream;
namespace fs = std::filesystem;

namespace {

std::string Write(TBitmap& b) {
  TPDFGIFWriter w;
  w.LoadFromBitmap(b);
  TMemoryStream m;
  w.SaveToStream(m);
  return m.AsString();
}

// Returns what drawing returns, not whether loading went well. Keep receives a copy of the decoder
// even when drawing fails, so a caller can still look at Frames and Stop.
bool Read(const std::string& Gif, TBitmap& Out, TPDFGIFDecoder* Keep = nullptr) {
  TPDFGIFDecoder d;
  TMemoryStream m;
  m.WriteString(Gif);
  // Writing leaves the position at the end, so the decoder would find nothing to read without
  // this.
  m.SetPosition(0);
  d.LoadFromStream(m);
  bool ok = d.DrawToBitmap(Out);
  if (Keep) *Keep = d;
  return ok;
}

TBitmap Noise(int W, int H, int Colors, unsigned Seed) {
  std::mt19937 rng(Seed);
  TBitmap b;
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned c = rng() % unsigned(Colors);
      // Blue is c itself, so up to 256 values of c give distinct colours and fit a full palette
      // without loss.
      b.SetPixel(x, y, platform::RGB(uint8_t(c * 37), uint8_t(c * 91), uint8_t(c)));
    }
  return b;
}

}  // namespace

TEST(GIFWriter, RoundTripsThroughOursAndImageMagick) {
  qmtest::TempDir tmp;
  struct Case {
    int W, H, Colors;
  } cases[] = {{1, 1, 1}, {17, 5, 2}, {64, 64, 200}, {300, 200, 256}};  // the last holds far more than 4094 strings
  for (const Case& c : cases) {
    TBitmap b = Noise(c.W, c.H, c.Colors, unsigned(c.W));
    std::string gif = Write(b);
    ASSERT_EQ(gif.substr(0, 6), "GIF87a");
    // The image descriptor follows the 6-byte signature and 7-byte screen descriptor, so its tenth
    // and last byte, the flags, is at 13 + 9 = 22.
    EXPECT_EQ(uint8_t(gif[22]), 0x87);  // local table of 256 entries
    TBitmap back;
    ASSERT_TRUE(Read(gif, back));
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(back), imageoracle::FromBitmap(b)), 0) << c.W;
    auto path = tmp / "t.gif";
    TMemoryStream m;
    m.WriteString(gif);
    m.SaveToFile(path.string());
    if (auto ref = imageoracle::MagickRGBOfOurs(path.string())) {
      EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(b)), 0) << c.W;
    }
  }
}

TEST(GIFWriter, EmptyBitmapAndTooLargeSizes) {
  TBitmap empty;
  std::string gif = Write(empty);
  EXPECT_EQ(gif.size(), 6u + 7u + 10u + 768u + 6u);
  // Code size 8, a block of 2 bytes, the terminator and the trailer. The low 9 bits of 01 01 are
  // 257, the end code, so there are no pixels. The explicit length keeps the zero byte in the
  // string.
  EXPECT_EQ(gif.substr(gif.size() - 6), std::string("\x08\x02\x01\x01\x00\x3B", 6));
  engine::TScopedEngineLimits keep;
  TBitmap wide;
  // GIF stores sizes in 16 bits, so 65535 is the widest; the throw must come before any byte is
  // written.
  wide.SetSize(65536, 1);
  TPDFGIFWriter w;
  w.LoadFromBitmap(wide);
  TMemoryStream m;
  EXPECT_THROW(w.SaveToStream(m), engine::EGIFError);
  EXPECT_EQ(m.Size(), 0);
}

TEST(GIFWriter, QuantiserKeepsAtMost256Colours) {
  TBitmap b;
  b.SetSize(256, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) b.SetPixel(x, y, platform::RGB(uint8_t(x), uint8_t(y * 4), uint8_t(255 - x)));
  engine::TColorQuantizer q(256, 8);
  auto out = q.Quantize(b);
  EXPECT_LE(q.LeafCount, 256);
  // The palette is full size even when fewer leaves are in use.
  EXPECT_EQ(out->Palette().size(), 256u);
  double psnr = imageoracle::PSNR(imageoracle::FromBitmap(*out), imageoracle::FromBitmap(b));
  EXPECT_GT(psnr, 30);
}

TEST(GIFReader, InterlacedImagesOfFewRows) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  qmtest::TempDir tmp;
  // Interlacing takes rows from 0, 4, 2 and 1 in turn, so short images leave passes empty: 2 rows
  // use only the first and last, while 9 give the first pass rows 0 and 8.
  for (int rows : {1, 2, 3, 9, 17}) {
    auto path = tmp / "i.gif";
    auto r = qmtest::Run(
        {"convert", "-size", "5x" + std::to_string(rows), "gradient:red-blue", "-interlace", "GIF", path.string()});
    ASSERT_EQ(r.exitCode, 0);
    TMemoryStream m;
    m.LoadFromFile(path.string());
    TPDFGIFDecoder d;
    TBitmap b;
    ASSERT_TRUE(Read(m.AsString(), b, &d));
    ASSERT_EQ(d.Frames.size(), 1u);
    EXPECT_TRUE(d.Frames[0].Interlaced);
    auto ref = imageoracle::MagickRGB(path.string());
    ASSERT_TRUE(ref);
    EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(b)), 0) << rows;
  }
}

TEST(GIFReader, HostileFilesEndCleanly) {
  // A 65,535 x 65,535 screen with a one-pixel frame.
  std::string huge = std::string("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00", 13) + std::string(6, '\0') +
                     std::string("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0\x3B", 16);
  TBitmap b;
  TPDFGIFDecoder d;
  // The one-pixel frame is kept, but drawing refuses the screen and leaves the bitmap empty.
  EXPECT_FALSE(Read(huge, b, &d));
  EXPECT_EQ(d.Frames.size(), 1u);
  EXPECT_TRUE(b.Empty());
  // A frame larger than the image limit on a small screen.
  std::string bigFrame =
      std::string("GIF89a\x01\0\x01\0\0\0\0", 13) + std::string("\x2C\0\0\0\0\xFF\xFF\xFF\xFF\0\x02\0\x3B", 14);
  EXPECT_FALSE(Read(bigFrame, b));
  // Truncated everywhere: each prefix of a real file ends cleanly.
  TBitmap src = Noise(20, 20, 50, 3);
  std::string gif = Write(src);
  for (size_t n = 0; n < gif.size(); n += 7) {
    TBitmap t;
    // The result is ignored, since a cut file may or may not draw; the call only has to return.
    Read(gif.substr(0, n), t);
  }
  // Bad graphic control and a code size out of range.
  std::string bad = std::string("GIF89a\x02\0\x02\0\0\0\0", 13) + std::string("\x21\xF9\x05\0\0\0\0\0\0", 9) +
                    std::string("\x2C\0\0\0\0\x02\0\x02\0\0\x0F\x02\xFF\xFF\0\x3B", 16);
  TPDFGIFDecoder bd;
  Read(bad, b, &bd);
  EXPECT_TRUE(bd.Stop);
  EXPECT_TRUE(bd.Frames.empty());
}

TEST(GIFReader, CorpusMatchesImageMagick) {
  auto files = qmtest::CorpusFiles("img/gif", ".gif");
  if (files.empty()) QM_SKIP_CORPUS("no GIF files in the corpus");
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  int compared = 0;
  for (const auto& f : files) {
    TMemoryStream m;
    m.LoadFromFile(f.string());
    TBitmap b;
    const bool drawn = Read(m.AsString(), b);
    // Both show the first image of a file of several.
    auto ref = imageoracle::MagickRGB(f.string());
    if (!ref) {
      // A file ImageMagick can't read must not draw here either.
      EXPECT_FALSE(drawn) << f;
      continue;
    }
    ASSERT_TRUE(drawn) << f;
    EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(b)), 0) << f;
    ++compared;
  }
  // Keeps the test from passing when hardly any file was really compared.
  EXPECT_GE(compared, 5);
}
