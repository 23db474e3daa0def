#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "engine/codecs/PNG.h"
#include "engine/core/EngineLimits.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/gdiplus/TIFFRows.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

using engine::TPNGReader;
using engine::TPNGRowWriter;
using engine::TPNGWriter;
using imageoracle::TRGBImage;
using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;
namespace fs = std::filesystem;

namespace {

std::string BE32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

std::string Chunk(const std::string& Type, const std::string& Data) {
  std::string c = BE32(static_cast<uint32_t>(Data.size())) + Type + Data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(c.size() - 4));
  return c + BE32(static_cast<uint32_t>(crc));
}

std::string IHDR(uint32_t W, uint32_t H, int Depth, int Type, int Interlace = 0) {
  return Chunk("IHDR", BE32(W) + BE32(H) + std::string{char(Depth), char(Type), 0, 0, char(Interlace)});
}

const std::string kSig("\x89PNG\r\n\x1a\n", 8);

// A PNG of raw filtered rows (filter byte included) compressed into one IDAT.
std::string MakePNG(uint32_t W, uint32_t H, int Depth, int Type, const std::string& Rows,
                    const std::string& Extra = "") {
  return kSig + IHDR(W, H, Depth, Type) + Extra + Chunk("IDAT", pdfbase::FlateCompress(Rows)) + Chunk("IEND", "");
}

TPNGReader LoadPng(const std::string& Png, bool Force = false, bool R16 = false, bool A16 = false, bool Decode = true) {
  TPNGReader r;
  r.ForceDecode = Force;
  r.DecodeOnLoad = Decode;
  r.ReduceColor16 = R16;
  r.ReduceAlpha16 = A16;
  TMemoryStream m;
  m.WriteString(Png);
  m.SetPosition(0);
  r.LoadFromStream(m);
  return r;
}

std::string FileBytes(const fs::path& P) {
  TMemoryStream m;
  m.LoadFromFile(P.string());
  return m.AsString();
}

// The decoded planes of a reader as 8-bit RGB (palette looked up, grey levels scaled).
TRGBImage ToRGB(TPNGReader& r) {
  TRGBImage img;
  img.Width = int(r.Width);
  img.Height = int(r.Height);
  std::string plane = pdfbase::FlateDecompress(r.ColorData);
  int colors = (r.ColorType == 2 || r.ColorType == 6) ? 3 : 1;
  int bits = r.ColorBits;
  size_t row = (size_t(r.Width) * colors * bits + 7) / 8;
  img.Pixels.resize(size_t(r.Width) * r.Height * 3);
  for (uint32_t y = 0; y < r.Height; ++y)
    for (uint32_t x = 0; x < r.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        size_t sample = size_t(x) * colors + (colors == 3 ? c : 0);
        size_t bit = sample * bits;
        unsigned v = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(plane.data()) + y * row;
        if (bits >= 8)
          v = p[bit / 8];
        else
          v = (p[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        uint8_t out;
        if (r.ColorType == 3) {
          size_t at = size_t(v) * 3 + c;
          out = at < r.Palette.size() ? static_cast<uint8_t>(r.Palette[at]) : 0;
        } else {
          out = bits >= 8 ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
        }
        img.Pixels[(size_t(y) * r.Width + x) * 3 + c] = out;
      }
  return img;
}

}  // namespace

TEST(PNGReader, PhysicalResolutionRules) {
  struct Case {
    std::string Phys;
    uint32_t X, Y;
  } cases[] = {
      {BE32(3780) + BE32(3780) + std::string(1, 1), 96, 96},
      {BE32(11812) + BE32(11812) + std::string(1, 1), 300, 300},
      {BE32(2) + BE32(1) + std::string(1, 0), 96, 48},
      {BE32(0) + BE32(5000) + std::string(1, 1), 96, 96},
      {BE32(3780) + BE32(3780), 96, 96},  // shorter than nine bytes: stays at the default
  };
  for (const Case& c : cases) {
    TPNGReader r = LoadPng(MakePNG(1, 1, 8, 0, std::string(2, '\0'), Chunk("pHYs", c.Phys)));
    EXPECT_EQ(r.DPIX, c.X);
    EXPECT_EQ(r.DPIY, c.Y);
  }
}

TEST(PNGReader, PassThroughKeepsTheFilesIDATBytes) {
  std::string rows;
  for (int y = 0; y < 4; ++y) rows += std::string(1, '\0') + std::string(12, char(y * 40));
  std::string idat1 = pdfbase::FlateCompress(rows);
  // Two IDAT chunks, a wrong CRC and an unknown chunk between them.
  std::string a = idat1.substr(0, 5), b = idat1.substr(5);
  std::string png = kSig + IHDR(4, 4, 8, 2) + Chunk("IDAT", a) + Chunk("abCd", "xyz") + Chunk("IDAT", b);
  png[png.size() - 1] ^= 0x55;
  png += Chunk("IEND", "");
  TPNGReader r = LoadPng(png);
  EXPECT_TRUE(r.PassThrough);
  EXPECT_EQ(r.ColorData, idat1);
  EXPECT_TRUE(r.AlphaData.empty());
  EXPECT_EQ(r.AlphaBits, 0);
  EXPECT_EQ(r.ImageDataPosition, 8u + 25u);

  TPNGReader f = LoadPng(png, true);
  EXPECT_FALSE(f.PassThrough);
  EXPECT_EQ(pdfbase::FlateDecompress(f.ColorData).size(), 4u * 12u);
}

TEST(PNGReader, FirstChunkMustBeIHDR) {
  std::string png =
      kSig + Chunk("gAMA", BE32(45455)) + IHDR(2, 2, 8, 0) + Chunk("IDAT", pdfbase::FlateCompress(std::string(6, 0)));
  TPNGReader r = LoadPng(png);
  EXPECT_EQ(r.Width, 0u);
  EXPECT_EQ(r.Height, 0u);
  EXPECT_TRUE(r.ColorData.empty());
}

TEST(PNGReader, InterlacedEqualsPlainImage) {
  auto dir = qmtest::CorpusDir() / "img" / "png";
  if (!fs::exists(dir)) QM_SKIP_CORPUS("no PNG files in the corpus");
  for (const char* name : {"basi0g01", "basi2c16", "basi3p08", "basi6a16"}) {
    std::string plain = std::string(name).replace(3, 1, "n");
    TPNGReader i = LoadPng(FileBytes(dir / ("pngsuite-" + std::string(name) + ".png")), true);
    TPNGReader n = LoadPng(FileBytes(dir / ("pngsuite-" + plain + ".png")), true);
    ASSERT_FALSE(i.ColorData.empty()) << name;
    EXPECT_EQ(pdfbase::FlateDecompress(i.ColorData), pdfbase::FlateDecompress(n.ColorData)) << name;
    EXPECT_EQ(pdfbase::FlateDecompress(i.AlphaData), pdfbase::FlateDecompress(n.AlphaData)) << name;
  }
}

// Fields of every corpus PNG under the three loads callers use (as stored, decoded, decoded with
// 16-bit reductions), chained into one CRC-32: colour, alpha and image data of each load in turn.
// The values were taken when the planes were still compressed during the load, so they show that
// compressing on first read hands out the same bytes, whichever of the planes and the compressed
// fields a caller asks for first.
TEST(PNGReader, CompressedFieldsKeepTheirBytesWhenReadLate) {
  const struct {
    const char* Name;
    uint32_t Crc;
  } cases[] = {
      {"ljt-monkey16.png", 0xA4AEF847u},
      {"oiio-invalid_gray_alpha_sbit.png", 0x856586FAu},
      {"oiio-oiio-logo-with-alpha.png", 0x6CBB145Eu},
      {"pillow-broken_data_stream.png", 0x0AC4E1BEu},
      {"pillow-hopper.png", 0xD6E6D2A8u},
      {"pillow-hopper_idat_after_image_end.png", 0xEA265C7Cu},
      {"pillow-icc_profile.png", 0xBC0B3010u},
      {"pillow-itxt_chunks.png", 0x5A816F6Eu},
      {"pillow-l_trns.png", 0xC0EF9D20u},
      {"pillow-p_trns_single.png", 0xAE32CD53u},
      {"pillow-png_decompression_dos.png", 0xCF549A43u},
      {"pillow-tRNS_null_1x1.png", 0x357703C6u},
      {"pillow-truncated_image.png", 0x3C86B016u},
      {"pngsuite-basi0g01.png", 0x6B8B9C52u},
      {"pngsuite-basi2c16.png", 0x9F6EDA00u},
      {"pngsuite-basi3p08.png", 0xE05377BFu},
      {"pngsuite-basi6a16.png", 0xB1086584u},
      {"pngsuite-basn0g01.png", 0x3A2370AEu},
      {"pngsuite-basn0g02.png", 0x6060C365u},
      {"pngsuite-basn0g04.png", 0xC5E97364u},
      {"pngsuite-basn0g08.png", 0x6775AED5u},
      {"pngsuite-basn0g16.png", 0x68C55901u},
      {"pngsuite-basn2c08.png", 0x8BDC3736u},
      {"pngsuite-basn2c16.png", 0x5D18BE5Fu},
      {"pngsuite-basn3p01.png", 0x56B78075u},
      {"pngsuite-basn3p02.png", 0x380153B6u},
      {"pngsuite-basn3p04.png", 0x2FB5FB42u},
      {"pngsuite-basn3p08.png", 0xD7306E35u},
      {"pngsuite-basn4a08.png", 0x3746D5D9u},
      {"pngsuite-basn4a16.png", 0x204FF508u},
      {"pngsuite-basn6a08.png", 0x003DB0F9u},
      {"pngsuite-basn6a16.png", 0x37C01673u},
      {"pngsuite-bgai4a16.png", 0x93588CDEu},
      {"pngsuite-bgan6a08.png", 0x003DB0F9u},
      {"pngsuite-ccwn2c08.png", 0x1D5B5610u},
      {"pngsuite-cdfn2c08.png", 0xA457ECD2u},
      {"pngsuite-cs3n2c16.png", 0x2716D202u},
      {"pngsuite-ctzn0g04.png", 0xED695AF0u},
      {"pngsuite-exif2c08.png", 0xEC89D75Du},
      {"pngsuite-f00n2c08.png", 0x6F6B3C0Du},
      {"pngsuite-f01n2c08.png", 0x70749E04u},
      {"pngsuite-f02n2c08.png", 0x3F46EB80u},
      {"pngsuite-f03n2c08.png", 0x8F43E12Bu},
      {"pngsuite-f04n2c08.png", 0x39BCB49Du},
      {"pngsuite-f99n0g04.png", 0x2C985889u},
      {"pngsuite-g03n2c08.png", 0xF216FB2Bu},
      {"pngsuite-oi4n0g16.png", 0x68C55901u},
      {"pngsuite-oi9n2c16.png", 0x5D18BE5Fu},
      {"pngsuite-pp0n6a08.png", 0x7CE41BCBu},
      {"pngsuite-s01n3p01.png", 0xCF549A43u},
      {"pngsuite-s07i3p02.png", 0x05AE41F0u},
      {"pngsuite-s39i3p04.png", 0x0BF1DA6Au},
      {"pngsuite-tbbn0g04.png", 0xA784677Cu},
      {"pngsuite-tbbn3p08.png", 0x177307BBu},
      {"pngsuite-tbrn2c08.png", 0xF697DC6Au},
      {"pngsuite-tm3n3p02.png", 0x2651128Eu},
      {"pngsuite-tp1n3p08.png", 0x177307BBu},
      {"pngsuite-xc1n0g08.png", 0x021BE775u},
      {"pngsuite-xcrn0g04.png", 0x00000000u},
      {"pngsuite-xcsn0g01.png", 0x3A2370AEu},
      {"pngsuite-xd0n2c08.png", 0x4B734A83u},
      {"pngsuite-xdtn0g01.png", 0x00000000u},
      {"pngsuite-xhdn0g08.png", 0x6775AED5u},
      {"pngsuite-xlfn0g04.png", 0x00000000u},
      {"pngsuite-xs1n0g01.png", 0x00000000u},
      {"pngsuite-z00n2c08.png", 0x4D73B229u},
      {"pngsuite-z09n2c08.png", 0xC9626D68u},
  };
  auto dir = qmtest::CorpusDir() / "img" / "png";
  if (!fs::exists(dir)) QM_SKIP_CORPUS("no PNG files in the corpus");
  for (const auto& c : cases) {
    if (!fs::exists(dir / c.Name)) continue;
    const std::string png = FileBytes(dir / c.Name);
    uLong crc = crc32(0, Z_NULL, 0);
    for (int mode = 0; mode < 3; ++mode) {
      TPNGReader r = LoadPng(png, mode >= 1, mode == 2, mode == 2);
      std::string planeFirst;
      if (mode == 1) planeFirst = r.ColorPlane();  // the plane before any compression
      for (const std::string* f :
           {&static_cast<const std::string&>(r.ColorData), &static_cast<const std::string&>(r.AlphaData),
            &static_cast<const std::string&>(r.ImageData)})
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(f->data()), f->size());
      if (mode == 1) {
        // Asked for after the compressed form: inflated back, the same plane.
        EXPECT_EQ(r.ColorPlane(), planeFirst) << c.Name;
        EXPECT_EQ(pdfbase::FlateDecompress(r.ColorData), planeFirst) << c.Name;
      }
    }
    EXPECT_EQ(uint32_t(crc), c.Crc) << c.Name;
  }
}

TEST(PNGReader, SixteenBitReductions) {
  // 2 x 1 RGB, 16 bits: the high bytes survive a reduction.
  std::string rgb16 = std::string(1, 0) + "\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x11\x22\x33\x44";
  TPNGReader keep = LoadPng(MakePNG(2, 1, 16, 2, rgb16));
  EXPECT_TRUE(keep.PassThrough);
  EXPECT_EQ(keep.ColorBits, 16);
  TPNGReader red = LoadPng(MakePNG(2, 1, 16, 2, rgb16), false, true);
  EXPECT_FALSE(red.PassThrough);
  EXPECT_EQ(red.ColorBits, 8);
  EXPECT_EQ(pdfbase::FlateDecompress(red.ColorData), "\x12\x56\x9A\xDE\x11\x33");
  // Grey with alpha, only the alpha reduced.
  std::string ga16 = std::string(1, 0) + "\x01\x02\xA0\xB0";
  TPNGReader ga = LoadPng(MakePNG(1, 1, 16, 4, ga16), false, false, true);
  EXPECT_EQ(ga.ColorBits, 16);
  EXPECT_EQ(ga.AlphaBits, 8);
  EXPECT_EQ(pdfbase::FlateDecompress(ga.ColorData), "\x01\x02");
  EXPECT_EQ(pdfbase::FlateDecompress(ga.AlphaData), "\xA0");
}

TEST(PNGReader, TruncatedDataGivesWhiteRows) {
  // Four rows promised, one row in the data.
  std::string rows = std::string(1, 0) + std::string(3, '\x10');
  TPNGReader r = LoadPng(MakePNG(1, 4, 8, 2, rows), true);
  EXPECT_EQ(pdfbase::FlateDecompress(r.ColorData), std::string(3, '\x10') + std::string(9, '\xFF'));
  // An IDAT cut inside its zlib stream: what inflated is kept, the rest is white.
  std::string full = std::string(1, 0) + "\x01\x02\x03" + std::string(1, 0) + "\x04\x05\x06";
  std::string z = pdfbase::FlateCompress(full);
  std::string png = kSig + IHDR(1, 2, 8, 2) + Chunk("IDAT", z.substr(0, z.size() / 2));
  TPNGReader t = LoadPng(png, true);
  std::string plane = pdfbase::FlateDecompress(t.ColorData);
  ASSERT_EQ(plane.size(), 6u);
  EXPECT_EQ(plane.substr(3), "\xFF\xFF\xFF");
}

// Rows read one at a time from a load that decodes nothing are the planes a decoding load makes:
// 16-bit reductions, white rows past damaged data and clear bits past a row's last sample included.
// An interlaced picture gives none.
TEST(PNGReader, RowsOneAtATimeAreThePlanes) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"cut", MakePNG(1, 4, 8, 2, std::string(1, 0) + std::string(3, '\x10'))},
      {"rgba16",
       MakePNG(2, 2, 16, 6, std::string(1, 0) + std::string(16, '\x7C') + std::string(1, 2) + std::string(16, '\x03'))},
      {"grey1 padded", MakePNG(3, 2, 1, 0, std::string("\x00\xFF\x00\xBF", 4))},
      {"interlaced", kSig + IHDR(1, 1, 8, 0, 1) + Chunk("IDAT", pdfbase::FlateCompress(std::string("\x00\x80", 2))) +
                         Chunk("IEND", "")},
  };
  for (const auto& f : qmtest::CorpusFiles("img/png", ".png")) files.push_back({f.filename().string(), FileBytes(f)});
  for (const auto& [name, png] : files)
    for (const bool reduce : {false, true}) {
      SCOPED_TRACE(name + (reduce ? " reduced" : ""));
      TPNGReader whole = LoadPng(png, true, reduce, reduce);
      TPNGReader lazy;
      lazy.DecodeOnLoad = false;
      lazy.ReduceColor16 = lazy.ReduceAlpha16 = reduce;
      TMemoryStream m;
      m.WriteString(png);
      m.SetPosition(0);
      lazy.LoadFromStream(m);
      EXPECT_TRUE(lazy.ColorData.empty());
      engine::TPNGRows rows(lazy);
      if (whole.InterlaceMethod == 1 || whole.ColorData.empty()) {
        EXPECT_FALSE(rows.Valid());
        continue;
      }
      ASSERT_TRUE(rows.Valid());
      EXPECT_EQ(rows.ColorBits(), whole.ColorBits);
      std::string color(rows.ColorRowBytes() * whole.Height, '\0'), alpha(rows.AlphaRowBytes() * whole.Height, '\0');
      for (size_t y = 0; y < whole.Height; ++y)
        rows.Next(reinterpret_cast<uint8_t*>(color.data()) + y * rows.ColorRowBytes(),
                  reinterpret_cast<uint8_t*>(alpha.data()) + y * rows.AlphaRowBytes());
      EXPECT_TRUE(color == whole.ColorPlane());
      EXPECT_TRUE(alpha == whole.AlphaPlane());
    }
}

TEST(PNGReader, PaletteLookupAndPackedIndices) {
  std::string plte = std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  TPNGReader r = LoadPng(MakePNG(10, 1, 1, 3, std::string(1, 0) + "\xA5\xC0", Chunk("PLTE", plte)), true);
  EXPECT_EQ(r.GetPaletteLookup(), "/DeviceRGB 1<000000FFFFFF>");
  EXPECT_EQ(pdfbase::FlateDecompress(r.ColorData), "\xA5\xC0");
  EXPECT_EQ(r.PalettePosition, 8u + 25u + 8u);
}

TEST(PNGReader, HostileHeadersFailQuickly) {
  // 2^31 x 2^31 and sizes just under the image limit with nothing behind them.
  for (uint32_t side : {0x80000000u, 0x7FFFFFFFu, 70000u}) {
    TPNGReader r = LoadPng(MakePNG(side, side, 8, 6, std::string(5, 0)), true);
    EXPECT_TRUE(r.ColorData.empty());
  }
  // Combinations the standard forbids.
  for (auto [depth, type] : {std::pair{4, 2}, {16, 3}, {3, 0}, {8, 5}, {8, 1}}) {
    TPNGReader r = LoadPng(MakePNG(4, 4, depth, type, std::string(40, 0)), true);
    EXPECT_TRUE(r.ColorData.empty()) << depth << " " << type;
  }
  // Within the limit, but the limit lowered below it.
  {
    engine::TScopedEngineLimits keep;
    engine::EngineLimits().MaxImagePixels = 15;
    TPNGReader r = LoadPng(MakePNG(4, 4, 8, 0, std::string(20, 0)), true);
    EXPECT_TRUE(r.ColorData.empty());
  }
}

TEST(PNGReader, CreateAlphaBitmapDecodesPassThroughData) {
  std::string rows = std::string(1, 0) + "\x01\x02\x03\x04\x05\x06" + std::string(1, 2) + std::string(6, '\x01');
  TPNGReader r = LoadPng(MakePNG(2, 2, 8, 2, rows));
  ASSERT_TRUE(r.PassThrough);
  auto b = r.CreateAlphaBitmap();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->ScanLine(1)), 6), "\x02\x03\x04\x05\x06\x07");
  // RGBA: 32 bits, the alpha byte fourth.
  TPNGReader a = LoadPng(MakePNG(1, 1, 8, 6, std::string(1, 0) + "\x0A\x0B\x0C\x80"));
  auto ab = a.CreateAlphaBitmap();
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ab->ScanLine(0)), 4), "\x0A\x0B\x0C\x80");
}

TEST(PNGWriter, ResolutionAlphaAndRoundTrip) {
  qmtest::TempDir tmp;
  TBitmap bmp;
  bmp.SetSize(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bmp.SetPixel(x, y, platform::RGB(uint8_t(x * 60), uint8_t(y * 60), 7));
  struct Case {
    int Dpi;
    uint32_t Ppm;
    bool Alpha;
  } cases[] = {{0, 3780, false}, {96, 3780, false}, {300, 11812, true}};
  for (const Case& c : cases) {
    TPNGWriter w(&bmp);
    w.SetDPI(c.Dpi);
    TBitmap mask;
    mask.SetSize(2, 2);
    mask.SetPixel(0, 0, platform::RGB(10, 10, 10));
    mask.SetPixel(1, 1, platform::RGB(200, 200, 200));
    if (c.Alpha) w.SetAlphaMask(&mask, false);
    TMemoryStream m;
    w.SaveToStream(m);
    std::string png = m.AsString();
    EXPECT_NE(png.find("pHYs" + BE32(c.Ppm) + BE32(c.Ppm) + std::string(1, 1)), std::string::npos);
    TPNGReader r = LoadPng(png, true);
    EXPECT_EQ(r.DPIX, uint32_t(c.Dpi ? c.Dpi : 96));
    EXPECT_EQ(r.ColorType, c.Alpha ? 6 : 2);
    EXPECT_EQ(imageoracle::MaxDiff(ToRGB(r), imageoracle::FromBitmap(bmp)), 0);
    if (c.Alpha) {
      // Rows 0 to 2 take mask row 0, row 3 takes mask row 1; columns likewise.
      std::string alpha = pdfbase::FlateDecompress(r.AlphaData);
      ASSERT_EQ(alpha.size(), 16u);
      EXPECT_EQ(uint8_t(alpha[0]), 10);
      EXPECT_EQ(uint8_t(alpha[2 * 4 + 2]), 10);
      EXPECT_EQ(uint8_t(alpha[3 * 4 + 3]), 200);
      EXPECT_EQ(uint8_t(alpha[3 * 4 + 0]), 0);
    }
    auto path = tmp / ("w" + std::to_string(c.Dpi) + ".png");
    m.SaveToFile(path.string());
    if (qmtest::HaveTool("pngcheck")) {
      auto pc = qmtest::RunCached({"pngcheck", "-v", path.string()});
      EXPECT_EQ(pc.exitCode, 0) << pc.out;
    }
    if (qmtest::HaveTool("identify")) {
      auto id = qmtest::RunCached({"identify", "-units", "PixelsPerInch", "-format", "%x", path.string()});
      EXPECT_EQ(id.exitCode, 0);
      EXPECT_NE(id.out.find(std::to_string(c.Dpi ? c.Dpi : 96)), std::string::npos) << id.out;
    }
  }
}

// Every compression level gives the same pixels; the fastest is larger than the default on a
// picture with repeats, and out-of-range levels are taken as the nearest valid one.
TEST(PNGWriter, CompressionLevelsKeepThePixels) {
  TBitmap bmp;
  bmp.SetSize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) bmp.SetPixel(x, y, platform::RGB(uint8_t(x * 4 % 256), uint8_t(y / 3 * 16), 9));
  std::map<int, size_t> sizes;
  for (int level : {-7, -1, 0, 1, 6, 9, 42}) {
    SCOPED_TRACE(level);
    TPNGWriter w(&bmp);
    w.CompressionLevel = level;
    TMemoryStream m;
    w.SaveToStream(m);
    const std::string png = m.AsString();
    sizes[level] = png.size();
    TPNGReader r = LoadPng(png, true);
    EXPECT_EQ(imageoracle::MaxDiff(ToRGB(r), imageoracle::FromBitmap(bmp)), 0);
  }
  EXPECT_GT(sizes[0], size_t(64 * 48 * 3));  // stored
  EXPECT_GE(sizes[1], sizes[-1]);
  EXPECT_EQ(sizes[-7], sizes[-1]);
  EXPECT_EQ(sizes[42], sizes[9]);
}

namespace {

// A W x H bitmap of Format whose every row byte is a pattern (palette formats with Palette).
TBitmap PatternBitmap(int32_t W, int32_t H, TPixelFormat Format, const std::vector<platform::TRGBQuad>& Palette = {}) {
  TBitmap B;
  B.Recreate(W, H, Format, 0);
  if (!Palette.empty()) B.SetPalette(Palette);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < B.RowBytes(); ++X) B.ScanLine(Y)[X] = uint8_t(X * 37 + Y * 101 + (X * Y) % 7);
  return B;
}

std::string WrittenPng(TBitmap& B, TBitmap* Mask = nullptr) {
  TPNGWriter W(&B);
  W.SetDPI(150);
  if (Mask) W.SetAlphaMask(Mask, true);
  TMemoryStream M;
  W.SaveToStream(M);
  return M.AsString();
}

// The sizes of the IDAT chunks of a PNG file.
std::vector<size_t> IdatSizes(const std::string& Png) {
  std::vector<size_t> Sizes;
  for (size_t At = 8; At + 12 <= Png.size();) {
    const size_t Length = size_t(uint8_t(Png[At])) << 24 | size_t(uint8_t(Png[At + 1])) << 16 |
                          size_t(uint8_t(Png[At + 2])) << 8 | uint8_t(Png[At + 3]);
    if (Png.compare(At + 4, 4, "IDAT") == 0) Sizes.push_back(Length);
    At += Length + 12;
  }
  return Sizes;
}

}  // namespace

// A bitmap of any format is written as its 24-bit copy would be, byte for byte, without that copy:
// palette rows looked up (an index past the palette black), the fourth byte of 32 bits left out; a
// mask of any format gives the alpha its 24-bit copy gives.
TEST(PNGWriter, EveryFormatIsWrittenAsItsTwentyFourBitCopy) {
  const std::vector<platform::TRGBQuad> Five = {
      {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {9, 99, 199, 0}, {255, 255, 255, 0}};
  const struct {
    const char* Name;
    TPixelFormat Format;
    std::vector<platform::TRGBQuad> Palette;
  } cases[] = {
      {"1 bit", TPixelFormat::pf1bit, {}},
      {"1 bit coloured", TPixelFormat::pf1bit, {{10, 20, 30, 0}, {200, 150, 100, 0}}},
      {"4 bits, five entries", TPixelFormat::pf4bit, Five},
      {"8 bits grey", TPixelFormat::pf8bit, TBitmap::GreyPalette(256)},
      {"24 bits", TPixelFormat::pf24bit, {}},
      {"32 bits", TPixelFormat::pf32bit, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap B = PatternBitmap(37, 11, c.Format, c.Palette);
    TBitmap Copy = B;
    Copy.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_TRUE(WrittenPng(B) == WrittenPng(Copy));
    TBitmap Mask = PatternBitmap(5, 3, c.Format, c.Palette), MaskCopy = Mask;
    MaskCopy.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_TRUE(WrittenPng(B, &Mask) == WrittenPng(Copy, &MaskCopy));
  }
}

// Rows handed over one at a time make the file the writer makes of the whole bitmap, in every format;
// data past a megabyte go out in IDAT chunks of about that and read back as the picture; rows a
// decoder never gave are zero, and a writer never started writes no file.
TEST(PNGRowWriter, RowsMakeTheWritersFileAndLargeDataGoInPieces) {
  for (const TPixelFormat Format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(int(Format));
    TBitmap B = PatternBitmap(
        29, 13, Format, Format == TPixelFormat::pf8bit ? TBitmap::GreyPalette(256) : std::vector<platform::TRGBQuad>{});
    TMemoryStream Rows;
    TPNGRowWriter W(Rows, 150);
    platform::TBitmapRowSource Source(B);
    platform::gdiplus::CopyRows(Source, W);
    W.Finish();
    EXPECT_TRUE(Rows.AsString() == WrittenPng(B));
  }
  // Noise compresses to about its own size: 1.8 MB of samples.
  TBitmap Noise;
  Noise.Recreate(1024, 600, TPixelFormat::pf24bit, 0);
  uint32_t Seed = 12345;
  for (int32_t Y = 0; Y < Noise.Height(); ++Y)
    for (int32_t X = 0; X < Noise.RowBytes(); ++X)
      Noise.ScanLine(Y)[X] = uint8_t((Seed = Seed * 1103515245u + 12345u) >> 23);
  TMemoryStream Rows;
  TPNGRowWriter W(Rows, 0);
  platform::TBitmapRowSource Source(Noise);
  platform::gdiplus::CopyRows(Source, W);
  W.Finish();
  const std::string Png = Rows.AsString();
  const std::vector<size_t> Sizes = IdatSizes(Png);
  ASSERT_GE(Sizes.size(), 2u);
  for (const size_t Size : Sizes) EXPECT_LE(Size, (size_t(1) << 20) + (size_t(64) << 10));
  TPNGReader R = LoadPng(Png, true);
  EXPECT_EQ(imageoracle::MaxDiff(ToRGB(R), imageoracle::FromBitmap(Noise)), 0);
  if (qmtest::HaveTool("pngcheck")) {
    qmtest::TempDir Dir;
    Rows.SaveToFile((Dir / "noise.png").string());
    const auto Check = qmtest::Run({"pngcheck", (Dir / "noise.png").string()});
    EXPECT_EQ(Check.exitCode, 0) << Check.out;
  }

  // Three rows of five given, then finished: the other two are zero bytes (black).
  TMemoryStream Short;
  TPNGRowWriter Cut(Short, 96);
  Cut.Start({4, 5, TPixelFormat::pf24bit, {}});
  for (int32_t Y = 0; Y < 3; ++Y) {
    std::memset(Cut.Row(Y), 0xFF, 12);
    Cut.RowDone(Y);
  }
  Cut.Finish();
  TPNGReader Back = LoadPng(Short.AsString(), true);
  EXPECT_EQ(pdfbase::FlateDecompress(Back.ColorData), std::string(36, '\xFF') + std::string(24, '\0'));
  TMemoryStream None;
  TPNGRowWriter Unstarted(None, 96);
  EXPECT_THROW(Unstarted.Finish(), platform::EInvalidGraphic);
  EXPECT_THROW(Unstarted.Start({0, 5, TPixelFormat::pf24bit, {}}), platform::EGraphicLimit);
}

// A decode's planes are counted with the image data beside them before they are made: past the image
// budget the load raises the budget's message, interlaced or with an alpha channel, forced or not; a
// load that keeps the file's data as they are holds no planes and is never refused.
TEST(PNGReader, PlanesPastTheImageBudgetAreRefusedBeforeTheyAreMade) {
  const auto Ramp = [](uint32_t X, uint32_t Y, uint8_t* S) {
    S[0] = uint8_t(X * 5);
    S[1] = uint8_t(Y * 3);
    S[2] = uint8_t(X + Y);
    S[3] = uint8_t(255 - Y);
  };
  const std::string Interlaced = qmtest::InterlacedPng(64, 48, 6, Ramp);
  const std::string Plain = qmtest::RowsPng(64, 48, 6, [&](uint32_t Y, uint8_t* S) {
    for (uint32_t X = 0; X < 64; ++X, S += 4) Ramp(X, Y, S);
  });
  const std::string Opaque = qmtest::RowsPng(64, 48, 2, [](uint32_t Y, uint8_t* S) { S[0] = uint8_t(Y); });
  for (const auto& [Name, Png, Force] :
       {std::tuple{"interlaced", Interlaced, false}, {"alpha", Plain, false}, {"opaque, forced", Opaque, true}}) {
    SCOPED_TRACE(Name);
    const TPNGReader Lazy = LoadPng(Png, Force, false, false, false);
    const int64_t Planes = 64 * 48 * (Force ? 3 : 4);
    ASSERT_EQ(Lazy.DecodeBytes(), Planes + int64_t(Lazy.ImageData.size()));
    platform::TScopedGraphicLimits Keep;
    platform::GraphicLimits().MaxBytes = Lazy.DecodeBytes() - 1;
    try {
      LoadPng(Png, Force);
      ADD_FAILURE() << "not refused";
    } catch (const platform::EGraphicLimit& E) {
      EXPECT_EQ(E.Message().rfind("64 x 48 pixels need ", 0), 0u) << E.Message();
      EXPECT_NE(E.Message().find("above the image budget"), std::string::npos) << E.Message();
    }
    platform::GraphicLimits().MaxBytes = Lazy.DecodeBytes();
    TPNGReader Whole = LoadPng(Png, Force);
    EXPECT_EQ(Whole.ColorPlane().size(), size_t(64 * 48 * 3));
  }
  // Interlaced or not, the same planes.
  EXPECT_TRUE(LoadPng(Interlaced).ColorPlane() == LoadPng(Plain).ColorPlane());
  platform::TScopedGraphicLimits Keep;
  platform::GraphicLimits().MaxBytes = 1;
  TPNGReader Stored = LoadPng(Opaque);
  EXPECT_TRUE(Stored.PassThrough);
  EXPECT_EQ(Stored.DecodeBytes(), 0);
}

TEST(PNGReader, CorpusMatchesImageMagick) {
  auto files = qmtest::CorpusFiles("img/png", ".png");
  if (files.empty()) QM_SKIP_CORPUS("no PNG files in the corpus");
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  int compared = 0;
  for (const auto& f : files) {
    auto ref = imageoracle::MagickRGB(f.string());
    TPNGReader r = LoadPng(FileBytes(f), true, true, true);
    if (!ref) continue;  // files ImageMagick refuses only have to end cleanly
    ASSERT_FALSE(r.ColorData.empty()) << f;
    int tolerance = r.BitDepth == 16 ? 1 : 0;
    EXPECT_LE(imageoracle::MaxDiff(ToRGB(r), *ref), tolerance) << f;
    ++compared;
  }
  EXPECT_GT(compared, 40);
}
