#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "platform/graphics/BitmapFile.h"
#include "tests/support/TestSupport.h"

using platform::TBitmap;
using platform::TBitmapFileReader;
using platform::TBitmapFileWriter;
using platform::TMemoryStream;
using platform::TPixelFormat;

namespace {

TBitmap Noise(int W, int H, TPixelFormat Format) {
  TBitmap b;
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b.SetPixel(x, y, platform::RGB(uint8_t(x * 37 + y * 11), uint8_t(x * y * 5), uint8_t(255 - x * 3)));
  b.SetPixelFormat(Format);
  return b;
}

std::string Saved(TBitmap& B) {
  TMemoryStream m;
  B.SaveToStream(m);
  return m.AsString();
}

// Rows wrongly sized or left out show in the bytes: each row is checked against the bitmap's.
void ExpectRowsOf(TBitmapFileReader& R, const TBitmap& Want, const std::vector<int32_t>& Order, const char* What) {
  ASSERT_EQ(R.Layout().Width, Want.Width()) << What;
  ASSERT_EQ(R.Layout().Height, Want.Height()) << What;
  ASSERT_EQ(R.Layout().Format, Want.PixelFormat()) << What;
  for (int32_t y : Order)
    ASSERT_EQ(std::memcmp(R.Row(y), Want.ScanLine(y), size_t(Want.RowBytes())), 0) << What << " row " << y;
}

}  // namespace

// Rows handed over top to bottom, a band at a time whatever its size, make the file SaveToStream
// writes: every pixel format, rows with and without padding, a band of one row, of a few, of all.
TEST(TBitmapFileWriter, WritesTheBytesSaveToStreamWrites) {
  for (TPixelFormat f :
       {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit})
    for (int w : {13, 16})
      for (size_t band : {size_t(1), size_t(150), size_t(1) << 20}) {
        TBitmap b = Noise(w, 23, f);
        b.XPelsPerMeter = 3780;
        b.YPelsPerMeter = 2835;
        TMemoryStream m;
        TBitmapFileWriter wr(m, 3780, 2835, band);
        wr.Start(platform::TRowLayout{b.Width(), b.Height(), b.PixelFormat(), b.Palette()});
        const size_t used = (size_t(w) * size_t(b.BitsPerPixel()) + 7) / 8;
        for (int32_t y = 0; y < b.Height(); ++y) {
          std::memcpy(wr.Row(y), b.ScanLine(y), used);
          wr.RowDone(y);
        }
        ASSERT_TRUE(wr.Finish());
        EXPECT_TRUE(m.AsString() == Saved(b)) << int(f) << " " << w << " " << band;
      }
}

// A decoder that stops early leaves the rows it never made black, as in a bitmap; a writer never
// started writes nothing and says so.
TEST(TBitmapFileWriter, RowsNeverMadeAreBlack) {
  TBitmap b = Noise(9, 12, TPixelFormat::pf24bit);
  TMemoryStream m;
  TBitmapFileWriter wr(m, 0, 0, 100);
  wr.Start(platform::TRowLayout{9, 12, TPixelFormat::pf24bit, {}});
  for (int32_t y = 0; y < 5; ++y) {
    std::memcpy(wr.Row(y), b.ScanLine(y), 27);
    wr.RowDone(y);
  }
  EXPECT_THROW(wr.Row(7), platform::EInvalidGraphic);
  ASSERT_TRUE(wr.Finish());
  for (int32_t y = 5; y < 12; ++y) std::memset(b.ScanLine(y), 0, 27);
  EXPECT_TRUE(m.AsString() == Saved(b));
  TMemoryStream none;
  TBitmapFileWriter idle(none, 0, 0);
  EXPECT_FALSE(idle.Finish());
  EXPECT_EQ(none.Size(), 0);
  TBitmapFileWriter huge(none, 0, 0);
  EXPECT_THROW(huge.Start(platform::TRowLayout{1 << 20, 1 << 20, TPixelFormat::pf24bit, {}}), platform::EGraphicLimit);
}

// Every corpus BMP read a row at a time, top to bottom, bottom to top and hopping, in bands of one
// row and of a few, gives the rows LoadFromStream gives; what it refuses is refused alike, and RLE
// files say they cannot be read a row at a time.
TEST(TBitmapFileReader, ReadsTheRowsLoadFromStreamReads) {
  auto files = qmtest::CorpusFiles("img/bmp", ".bmp");
  if (files.empty()) QM_SKIP_CORPUS("no BMP files in the corpus");
  int compared = 0, rle = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    TMemoryStream m;
    m.LoadFromFile(f.string());
    TBitmap b;
    bool loaded = true;
    try {
      m.SetPosition(0);
      b.LoadFromStream(m);
    } catch (const platform::EInvalidGraphic&) {
      loaded = false;
    }
    for (size_t band : {size_t(1), size_t(700), platform::kBitmapBandBytes}) {
      m.SetPosition(0);
      if (!loaded) {
        EXPECT_THROW(TBitmapFileReader r(m, band), platform::EInvalidGraphic);
        continue;
      }
      TBitmapFileReader r(m, band);
      EXPECT_EQ(r.XPelsPerMeter, b.XPelsPerMeter);
      if (!r.Rows()) {
        rle += band == 1;
        EXPECT_THROW(r.Row(0), platform::EInvalidGraphic);
        continue;
      }
      const int32_t h = b.Height();
      std::vector<int32_t> down(static_cast<size_t>(h)), up, hop;
      std::iota(down.begin(), down.end(), 0);
      up.assign(down.rbegin(), down.rend());
      for (int32_t y = 0; y < h; y += 3) hop.push_back(h - 1 - y), hop.push_back(y);
      ExpectRowsOf(r, b, down, "down");
      ExpectRowsOf(r, b, up, "up");
      ExpectRowsOf(r, b, hop, "hop");
      EXPECT_EQ(r.Layout().Palette, b.Palette());
    }
    compared += loaded;
  }
  EXPECT_GT(compared, 30);
  EXPECT_GT(rle, 0);
}

// A bottom-up file and the same picture stored top-down read alike, whole or cut short (the rows the
// file lacks are black), and as LoadFromStream reads them.
TEST(TBitmapFileReader, BottomUpAndTopDownReadAlike) {
  TBitmap b = Noise(10, 9, TPixelFormat::pf24bit);
  const std::string up = Saved(b);
  const size_t off = 54, stride = size_t(b.RowBytes());
  std::string down = up.substr(0, off);
  const int32_t negative = -9;
  std::memcpy(&down[22], &negative, 4);
  for (int32_t y = 0; y < 9; ++y) down += up.substr(off + size_t(8 - y) * stride, stride);
  for (size_t cut : {size_t(0), stride / 2, 3 * stride + 5}) {
    TBitmap upRead, downRead;
    TMemoryStream u, d;
    u.WriteString(up.substr(0, up.size() - cut));
    d.WriteString(down.substr(0, down.size() - cut));
    u.SetPosition(0);
    d.SetPosition(0);
    upRead.LoadFromStream(u);
    downRead.LoadFromStream(d);
    u.SetPosition(0);
    d.SetPosition(0);
    TBitmapFileReader ru(u, 2 * stride), rd(d, 2 * stride);
    for (int32_t y = 0; y < 9; ++y) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " row " << y);
      const int32_t fromBottom = 8 - y, fromTop = y;
      const bool upWhole = size_t(fromBottom + 1) * stride + off <= up.size() - cut;
      const bool downWhole = size_t(fromTop + 1) * stride + off <= down.size() - cut;
      const uint8_t* pu = ru.Row(y);
      const std::vector<uint8_t> rowU(pu, pu + stride);
      const uint8_t* pd = rd.Row(y);
      const std::vector<uint8_t> rowD(pd, pd + stride);
      EXPECT_EQ(std::memcmp(rowU.data(), upRead.ScanLine(y), stride), 0);
      EXPECT_EQ(std::memcmp(rowD.data(), downRead.ScanLine(y), stride), 0);
      if (cut == 0 || (upWhole && downWhole)) {
        EXPECT_EQ(rowU, rowD);
      }
      if (upWhole) {
        EXPECT_EQ(std::memcmp(rowU.data(), b.ScanLine(y), stride), 0);
      }
      if (!upWhole && size_t(fromBottom) * stride + off >= up.size() - cut) {
        EXPECT_EQ(rowU, std::vector<uint8_t>(stride, 0));
      }
    }
  }
}
