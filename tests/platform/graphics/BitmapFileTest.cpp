#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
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

// A memory stream's bytes through a stream that does not hold them, so that a reader takes them a
// band at a time instead of where they lie.
class TForwarded : public platform::TStream {
 public:
  explicit TForwarded(TMemoryStream& Stream) : stream_(Stream) {}
  int32_t Read(void* Buffer, int32_t Count) override { return stream_.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return stream_.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override { return stream_.Seek(Offset, Origin); }
  int64_t Size() override { return stream_.Size(); }

 private:
  TMemoryStream& stream_;
};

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

// Every corpus BMP read a row at a time, top to bottom, bottom to top and hopping, where a memory
// stream holds it and in bands of one row and of a few, gives the rows LoadFromStream gives; what it
// refuses is refused alike, and RLE files say they cannot be read a row at a time.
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
    TForwarded forwarded(m);
    // Read where the memory stream holds them (the band's size then does not matter), and in bands.
    for (size_t band : {size_t(0), size_t(1), size_t(700), platform::kBitmapBandBytes}) {
      platform::TStream& from = band == 0 ? static_cast<platform::TStream&>(m) : forwarded;
      m.SetPosition(0);
      if (!loaded) {
        EXPECT_THROW(TBitmapFileReader r(from, band), platform::EInvalidGraphic);
        continue;
      }
      TBitmapFileReader r(from, band);
      EXPECT_EQ(r.XPelsPerMeter, b.XPelsPerMeter);
      if (!r.Rows()) {
        rle += band == 0;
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
// file lacks are black), where they lie and in bands, and as LoadFromStream reads them.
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
    TForwarded uf(u), df(d);
    u.SetPosition(0);
    d.SetPosition(0);
    TBitmapFileReader bandU(uf, 2 * stride), bandD(df, 2 * stride);
    for (int32_t y = 0; y < 9; ++y) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " row " << y);
      const int32_t fromBottom = 8 - y, fromTop = y;
      const bool upWhole = size_t(fromBottom + 1) * stride + off <= up.size() - cut;
      const bool downWhole = size_t(fromTop + 1) * stride + off <= down.size() - cut;
      const uint8_t* pu = ru.Row(y);
      const std::vector<uint8_t> rowU(pu, pu + stride);
      const uint8_t* pd = rd.Row(y);
      const std::vector<uint8_t> rowD(pd, pd + stride);
      // In bands, as where they lie.
      const uint8_t* bu = bandU.Row(y);
      EXPECT_EQ(std::vector<uint8_t>(bu, bu + stride), rowU);
      const uint8_t* bd = bandD.Row(y);
      EXPECT_EQ(std::vector<uint8_t>(bd, bd + stride), rowD);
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

namespace {

// A BMP header in front of nothing: 14 bytes of file header, then InfoSize bytes of info header.
std::string Header(uint32_t InfoSize, int32_t W, int32_t H, uint16_t Bits, uint32_t Compression = 0,
                   uint16_t Planes = 1) {
  std::string B(14 + std::max<uint32_t>(InfoSize, 4), '\0');
  auto Put = [&](size_t At, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) B[At + size_t(i)] = char(V >> (8 * i));
  };
  B[0] = 'B', B[1] = 'M';
  Put(10, 14 + InfoSize, 4);
  Put(14, InfoSize, 4);
  if (InfoSize == 12) {
    Put(18, uint32_t(W), 2), Put(20, uint32_t(H), 2), Put(22, Planes, 2), Put(24, Bits, 2);
  } else if (InfoSize >= 40) {
    Put(18, uint32_t(W), 4), Put(22, uint32_t(H), 4), Put(26, Planes, 2), Put(28, Bits, 2), Put(30, Compression, 4);
  }
  return B;
}

bool HeaderOf(const std::string& Bytes, platform::TBitmapFileHeader& H) {
  TMemoryStream m;
  m.WriteString(Bytes);
  m.SetPosition(0);
  return platform::ReadBitmapFileHeader(m, H);
}

}  // namespace

// Every BMP of the corpus: the header alone gives the size the file decodes to, and what the header
// refuses no decoder could read. The sizes are those the image importer's own header reading gave
// before it used this one, except for five files it passed on to fail in the decoder (a bad bit count,
// bad planes, two bits a pixel, JPEG or PNG inside a BMP), now refused at once.
TEST(ReadBitmapFileHeader, CorpusSizesAreThoseTheFilesDecodeTo) {
  const std::filesystem::path Dir = qmtest::CorpusDir() / "img" / "bmp";
  if (!std::filesystem::exists(Dir)) QM_SKIP_CORPUS("img/bmp");
  struct {
    const char* File;
    bool Read;
    int32_t Width, Height;
  } const Cases[] = {
      {"bmpsuite-b-badbitcount.bmp", false, 0, 0},      {"bmpsuite-b-badheadersize.bmp", true, 127, 64},
      {"bmpsuite-b-badpalettesize.bmp", true, 127, 64}, {"bmpsuite-b-badplanes.bmp", false, 0, 0},
      {"bmpsuite-b-badrle.bmp", true, 127, 64},         {"bmpsuite-b-badwidth.bmp", false, 0, 0},
      {"bmpsuite-b-pal8badindex.bmp", true, 127, 64},   {"bmpsuite-b-reallybig.bmp", true, 3000000, 2000000},
      {"bmpsuite-b-rletopdown.bmp", true, 127, 64},     {"bmpsuite-b-shortfile.bmp", true, 127, 64},
      {"bmpsuite-g-pal1.bmp", true, 127, 64},           {"bmpsuite-g-pal1wb.bmp", true, 127, 64},
      {"bmpsuite-g-pal4.bmp", true, 127, 64},           {"bmpsuite-g-pal4rle.bmp", true, 127, 64},
      {"bmpsuite-g-pal8.bmp", true, 127, 64},           {"bmpsuite-g-pal8nonsquare.bmp", true, 127, 32},
      {"bmpsuite-g-pal8os2.bmp", true, 127, 64},        {"bmpsuite-g-pal8rle.bmp", true, 127, 64},
      {"bmpsuite-g-pal8topdown.bmp", true, 127, 64},    {"bmpsuite-g-pal8v4.bmp", true, 127, 64},
      {"bmpsuite-g-pal8v5.bmp", true, 127, 64},         {"bmpsuite-g-pal8w126.bmp", true, 126, 63},
      {"bmpsuite-g-rgb16-565.bmp", true, 127, 64},      {"bmpsuite-g-rgb16.bmp", true, 127, 64},
      {"bmpsuite-g-rgb24.bmp", true, 127, 64},          {"bmpsuite-g-rgb32.bmp", true, 127, 64},
      {"bmpsuite-g-rgb32bf.bmp", true, 127, 64},        {"bmpsuite-q-pal2.bmp", false, 0, 0},
      {"bmpsuite-q-pal8offs.bmp", true, 127, 64},       {"bmpsuite-q-pal8oversizepal.bmp", true, 127, 64},
      {"bmpsuite-q-pal8rletrns.bmp", true, 127, 64},    {"bmpsuite-q-rgb24jpeg.bmp", false, 0, 0},
      {"bmpsuite-q-rgb24png.bmp", false, 0, 0},         {"bmpsuite-q-rgb24prof.bmp", true, 127, 64},
      {"bmpsuite-q-rgb32fakealpha.bmp", true, 127, 64}, {"bmpsuite-q-rgba16-4444.bmp", true, 127, 64},
      {"bmpsuite-q-rgba32.bmp", true, 127, 64},         {"commons-imaging-V4-bitfields.bmp", true, 16, 16},
      {"commons-imaging-rle4deltaXY.bmp", true, 5, 5},  {"libtiff-palette-1c-8b.bmp", true, 157, 151},
      {"oiio-gracehopper.bmp", true, 256, 256},         {"pillow-hopper.bmp", true, 128, 128},
      {"pillow-hopper_rle8.bmp", true, 128, 128},
  };
  size_t Files = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir)) Files += Entry.path().extension() == ".bmp";
  EXPECT_EQ(Files, std::size(Cases)) << "a file of the folder has no row here";
  for (const auto& C : Cases) {
    TMemoryStream m;
    m.LoadFromFile((Dir / C.File).string());
    platform::TBitmapFileHeader H;
    EXPECT_EQ(platform::ReadBitmapFileHeader(m, H), C.Read) << C.File;
    EXPECT_EQ(H.Width, C.Width) << C.File;
    EXPECT_EQ(H.Height, C.Height) << C.File;
    m.SetPosition(0);
    TBitmap B;
    if (!C.Read) {
      EXPECT_THROW(B.LoadFromStream(m), platform::EInvalidGraphic) << C.File;
    } else if (int64_t(C.Width) * C.Height < platform::GraphicLimits().MaxPixels) {
      try {
        B.LoadFromStream(m);
        EXPECT_EQ(B.Width(), C.Width) << C.File;
        EXPECT_EQ(B.Height(), C.Height) << C.File;
      } catch (const platform::EInvalidGraphic&) {
        // A damaged body (bad RLE, palette) is the decoder's to refuse, not the header's.
      }
    }
  }
}

TEST(ReadBitmapFileHeader, HostileHeadersAreRefusedOrToldAsTheyStand) {
  struct {
    const char* What;
    std::string Bytes;
    bool Read;
    int32_t Width, Height;
    bool TopDown;
  } const Cases[] = {
      {"empty", "", false, 0, 0, false},
      {"signature only", "BM", false, 0, 0, false},
      {"cut inside the info header", Header(40, 8, 8, 24).substr(0, 30), false, 0, 0, false},
      {"info header of 16 bytes", Header(16, 8, 8, 24), false, 0, 0, false},
      {"info header past any known", Header(200, 8, 8, 24), false, 0, 0, false},
      {"zero width", Header(40, 0, 8, 24), false, 0, 0, false},
      {"negative width", Header(40, -8, 8, 24), false, 0, 0, false},
      {"zero height", Header(40, 8, 0, 24), false, 0, 0, false},
      {"most negative height", Header(40, 8, INT32_MIN, 24), false, 0, 0, false},
      {"negative height is top-down", Header(40, 8, -6, 24), true, 8, 6, true},
      {"huge size, told beyond the image limit", Header(40, INT32_MAX, INT32_MAX, 24), true, INT32_MAX, INT32_MAX,
       false},
      {"core header", Header(12, 300, 200, 8), true, 300, 200, false},
      {"two planes", Header(40, 8, 8, 24, 0, 2), false, 0, 0, false},
      {"seven bits", Header(40, 8, 8, 7), false, 0, 0, false},
      {"RLE8", Header(40, 8, 8, 8, 1), true, 8, 8, false},
      {"RLE8 on 24 bits", Header(40, 8, 8, 24, 1), false, 0, 0, false},
      {"RLE4 top-down", Header(40, 8, -8, 4, 2), true, 8, 8, true},
      {"JPEG inside", Header(40, 8, 8, 24, 4), false, 0, 0, false},
      {"bit fields on 8 bits", Header(40, 8, 8, 8, 3), false, 0, 0, false},
  };
  for (const auto& C : Cases) {
    platform::TBitmapFileHeader H;
    EXPECT_EQ(HeaderOf(C.Bytes, H), C.Read) << C.What;
    if (!C.Read) continue;
    EXPECT_EQ(H.Width, C.Width) << C.What;
    EXPECT_EQ(H.Height, C.Height) << C.What;
    EXPECT_EQ(H.TopDown, C.TopDown) << C.What;
  }
  // Over the limit the reader that decodes refuses what the header alone tells.
  TMemoryStream m;
  m.WriteString(Header(40, INT32_MAX, INT32_MAX, 24));
  m.SetPosition(0);
  EXPECT_THROW(TBitmapFileReader r(m), platform::EGraphicLimit);
}

TEST(ReadBitmapFileHeader, EveryHeaderReadIsCounted) {
  TBitmap B = Noise(5, 3, TPixelFormat::pf24bit);
  const std::string Bytes = Saved(B);
  const uint64_t Before = platform::BitmapFileHeaderReads();
  platform::TBitmapFileHeader H;
  EXPECT_TRUE(HeaderOf(Bytes, H));
  EXPECT_FALSE(HeaderOf("BM", H));
  TMemoryStream m;
  m.WriteString(Bytes);
  m.SetPosition(0);
  TBitmap Read;
  Read.LoadFromStream(m);
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Before, 3u);
}
