// The one GIF reader: blocks, LZW indices and the first image over the screen, on files built here
// and on the corpus against ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/GIFReader.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using platform::TBitmap;
using platform::TGIFDrawResult;
using platform::TGIFReader;

namespace {

// A GIF89a of a 2 x 2 screen with a two-entry global table (red, green), background index 1, and
// one image of the given graphic control and LZW data (minimum code size 2).
std::string TwoByTwo(const std::string& Control, const std::string& Lzw, uint16_t Width = 2, uint16_t Height = 2) {
  std::string gif("GIF89a\x02\0\x02\0\x80\x01\0", 13);
  gif += std::string("\xFF\0\0\0\xFF\0", 6);
  gif += Control;
  gif += std::string("\x2C\0\0\0\0", 5) + char(Width) + '\0' + char(Height) + '\0' + '\0' + '\x02';
  gif += char(Lzw.size()) + Lzw + '\0' + ';';
  return gif;
}

// LZW codes of 3 bits, low bit first (a clear code before the table grows to 8 keeps them at 3).
std::string Codes(const std::vector<int>& Codes) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (int c : Codes) {
    bits |= uint32_t(c) << count;
    count += 3;
    while (count >= 8) {
      out += char(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count) out += char(bits);
  return out;
}

std::vector<uint32_t> Pixels(const TBitmap& B) {
  std::vector<uint32_t> out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) out.push_back(B.GetPixel(x, y));
  return out;
}

}  // namespace

TEST(GIFReader, FirstImageOverTheScreen) {
  const uint32_t red = platform::RGB(255, 0, 0), green = platform::RGB(0, 255, 0), black = 0,
                 white = platform::RGB(255, 255, 255);
  const std::string transparent0("\x21\xF9\x04\x01\0\0\0\0", 8);
  struct {
    const char* why;
    std::string gif;
    std::vector<uint32_t> pixels;
  } const cases[] = {
      {"plain", TwoByTwo("", Codes({4, 0, 1, 4, 1, 0, 5})), {red, green, green, red}},
      {"index past the table is black", TwoByTwo("", Codes({4, 0, 3, 4, 1, 0, 5})), {red, black, green, red}},
      {"data ends early: the background shows", TwoByTwo("", Codes({4, 0, 5})), {red, green, green, green}},
      {"transparent pixels show white",
       TwoByTwo(transparent0, Codes({4, 0, 1, 4, 1, 0, 5})),
       {white, green, green, white}},
      {"an image smaller than the screen", TwoByTwo("", Codes({4, 0, 5}), 1, 1), {red, green, green, green}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TGIFReader r;
    r.Load(c.gif);
    ASSERT_TRUE(r.Valid);
    ASSERT_EQ(r.Frames.size(), 1u);
    TBitmap b;
    ASSERT_EQ(r.DrawFirstImage(b, 1 << 20), TGIFDrawResult::gdDrawn);
    EXPECT_EQ(Pixels(b), c.pixels);
  }
}

TEST(GIFReader, WhatGivesNoImage) {
  const std::string plain = TwoByTwo("", Codes({4, 0, 1, 4, 1, 0, 5}));
  struct {
    const char* why;
    std::string gif;
    int64_t maxPixels;
    TGIFDrawResult result;
  } const cases[] = {
      {"not a GIF", "GIF90a" + plain.substr(6), 100, TGIFDrawResult::gdNoImage},
      {"no image", plain.substr(0, 19) + ";", 100, TGIFDrawResult::gdNoImage},
      {"empty screen", plain.substr(0, 6) + std::string("\0\0", 2) + plain.substr(8), 100, TGIFDrawResult::gdNoImage},
      {"code size 12", plain.substr(0, 29) + '\x0C' + plain.substr(30), 100, TGIFDrawResult::gdNoImage},
      {"screen over the limit", plain, 3, TGIFDrawResult::gdTooLarge},
      {"cut in the image data", plain.substr(0, 32), 100, TGIFDrawResult::gdDrawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TGIFReader r;
    r.Load(c.gif);
    TBitmap b;
    EXPECT_EQ(r.DrawFirstImage(b, c.maxPixels), c.result);
    EXPECT_EQ(b.Empty(), c.result != TGIFDrawResult::gdDrawn);
  }
  // Every cut of a file reads and draws or refuses cleanly.
  for (size_t n = 0; n <= plain.size(); ++n) {
    TGIFReader r;
    r.Load(plain.substr(0, n));
    TBitmap b;
    r.DrawFirstImage(b, 100);
  }
}

// Every GIF of the corpus that ImageMagick reads, drawn the way it shows its first frame.
TEST(GIFReader, CorpusMatchesImageMagick) {
  const auto files = qmtest::CorpusFiles("img/gif", ".gif");
  if (files.empty() || !qmtest::HaveTool("convert")) GTEST_SKIP() << "no corpus or no ImageMagick";
  int compared = 0;
  for (const auto& f : files) {
    TGIFReader r;
    r.Load(qmtest::ReadFile(f));
    TBitmap b;
    const TGIFDrawResult result = r.DrawFirstImage(b, int64_t(256) << 20);
    const auto ref = imageoracle::MagickRGB(f.string());
    if (!ref) {
      EXPECT_NE(result, TGIFDrawResult::gdDrawn) << f;  // a file ImageMagick refuses we refuse too
      continue;
    }
    ASSERT_EQ(result, TGIFDrawResult::gdDrawn) << f;
    EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(b)), 0) << f;
    ++compared;
  }
  EXPECT_GE(compared, 5);
}
