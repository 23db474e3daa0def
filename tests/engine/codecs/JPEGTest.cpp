#include <gtest/gtest.h>

#include "engine/codecs/JPEG.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "platform/graphics/BitmapFile.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using engine::TPDFJPEGImage;
using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;

namespace {

TBitmap Photo(int W, int H) {
  TBitmap b;
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b.SetPixel(x, y, platform::RGB(uint8_t(128 + 100 * std::sin(x / 9.0)), uint8_t(y * 255 / H), uint8_t(90)));
  return b;
}

std::string Encode(const TBitmap& B, int Quality, int Dpi, bool Grey = false) {
  TPDFJPEGImage j;
  j.AssignBitmap(B);
  j.Quality = uint8_t(Quality);
  j.DPI = Dpi;
  j.Grayscale = Grey;
  TMemoryStream m;
  j.SaveToStream(m);
  return m.AsString();
}

void LoadInto(TPDFJPEGImage& J, const std::string& Data) {
  TMemoryStream m;
  m.WriteString(Data);
  m.SetPosition(0);
  J.LoadFromStream(m);
}

// A four-component JPEG of W x H pixels written with libjpeg directly, stored as YCCK or as CMYK;
// Fill(Row) gives each row's samples in turn.
template <class TFill>
std::string FourComponentJpeg(int W, int H, bool Ycck, int Quality, TFill&& Fill) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, Ycck ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&c, Quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(W) * 4);
  while (c.next_scanline < c.image_height) {
    Fill(row);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  std::free(out);
  return s;
}

// An 8 x 8 CMYK JPEG whose samples are all Value.
std::string CMYKJpeg(uint8_t Value) {
  return FourComponentJpeg(8, 8, false, 100,
                           [Value](std::vector<uint8_t>& Row) { std::fill(Row.begin(), Row.end(), Value); });
}

// A noisy four-component JPEG: runs of one colour between noise.
std::string NoisyCMYKJpeg(bool Ycck, int W, int H) {
  uint32_t seed = 7;
  return FourComponentJpeg(W, H, Ycck, 75, [&seed](std::vector<uint8_t>& Row) {
    for (size_t i = 0; i < Row.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      Row[i] = i % 64 < 24 ? uint8_t(i / 64 * 40) : uint8_t(seed >> 16);
    }
  });
}

// libjpeg's own CMYK pixels of Data, each converted alone as the colour manager converts it.
TBitmap ExpectedCMYKPicture(const std::string& Data, pdfbase::TPDFColorManager& Manager, bool Invert) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(Data.data()), static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&d);
  TBitmap b;
  b.SetSize(int32_t(d.output_width), int32_t(d.output_height));
  std::vector<uint8_t> row(size_t(d.output_width) * 4);
  while (d.output_scanline < d.output_height) {
    uint8_t* dst = b.ScanLine(int32_t(d.output_scanline));
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (size_t x = 0; x < d.output_width; ++x) {
      pdfbase::TPDFCMYK ink;
      for (size_t k = 0; k < 4; ++k) ink[k] = Invert ? row[x * 4 + k] / 255.0 : 1.0 - row[x * 4 + k] / 255.0;
      pdfbase::TPDFRGB rgb{};
      Manager.CMYKToRGB(ink, rgb);
      for (size_t k = 0; k < 3; ++k) dst[x * 3 + k] = pdfbase::LevelByte(rgb[2 - k]);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return b;
}

}  // namespace

// Four-component pictures come out as libjpeg's CMYK put through the colour manager pixel by pixel,
// bit for bit: YCCK and CMYK storage, inverted or not, either formula of the manager.
TEST(JPEGImage, CMYKPicturesAreLibjpegsCMYKConverted) {
  for (const bool ycck : {true, false})
    for (const bool invert : {false, true})
      for (const bool polynomial : {true, false}) {
        const std::string data = NoisyCMYKJpeg(ycck, 301, 67);
        pdfbase::TPDFSimpleColorManager manager;
        manager.UsePolynomialCMYK = polynomial;
        TPDFJPEGImage j;
        j.SetColorManager(&manager);
        LoadInto(j, data);
        j.Invert = invert;
        const TBitmap& got = j.GetBitmap();
        const TBitmap want = ExpectedCMYKPicture(data, manager, invert);
        ASSERT_EQ(got.PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        for (int32_t y = 0; y < got.Height(); ++y)
          ASSERT_EQ(std::memcmp(got.ScanLine(y), want.ScanLine(y), size_t(got.Width()) * 3), 0)
              << ycck << invert << polynomial << " row " << y;
      }
}

// A palette bitmap (1, 4 or 8 bits, its palette shorter than its indexes reach) encodes to the same
// bytes as its 24-bit conversion, and a 32-bit one as its 24-bit pixels: an index past the palette
// is black.
TEST(JPEGImage, EveryPixelFormatEncodesAsItsColours) {
  for (const TPixelFormat format :
       {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(37, 11);
    const int bits = b.BitsPerPixel();
    if (bits <= 8) {
      std::vector<platform::TRGBQuad> pal;
      for (int i = 0; i < (1 << bits) - 1; ++i) pal.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0});
      b.SetPalette(pal);
    }
    for (int32_t y = 0; y < b.Height(); ++y) {
      uint8_t* row = b.ScanLine(y);
      for (int32_t i = 0; i < (b.Width() * bits + 7) / 8; ++i) row[i] = uint8_t(i * 29 + y * 7);
    }
    TBitmap rgb(b);
    rgb.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(Encode(b, 90, 96), Encode(rgb, 90, 96)) << bits;
  }
}

TEST(JPEGImage, EncodingWritesResolutionAndQuality) {
  TPDFJPEGImage empty;
  TMemoryStream none;
  empty.SaveToStream(none);
  EXPECT_EQ(none.Size(), 0);
  struct Case {
    int Quality, Dpi;
  } cases[] = {{50, 300}, {90, 96}};
  qmtest::TempDir tmp;
  TBitmap src = Photo(64, 48);
  for (const Case& c : cases) {
    std::string jpg = Encode(src, c.Quality, c.Dpi);
    ASSERT_EQ(jpg.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(uint8_t(jpg[13]), 1);  // dots per inch
    EXPECT_EQ((uint8_t(jpg[14]) << 8) | uint8_t(jpg[15]), c.Dpi);
    EXPECT_EQ((uint8_t(jpg[16]) << 8) | uint8_t(jpg[17]), c.Dpi);
    auto path = tmp / "t.jpg";
    TMemoryStream m;
    m.WriteString(jpg);
    m.SaveToFile(path.string());
    if (qmtest::HaveTool("identify")) {
      auto q = qmtest::RunCached({"identify", "-format", "%Q %x", path.string()});
      EXPECT_NE(q.out.find(std::to_string(c.Quality)), std::string::npos) << q.out;
      EXPECT_NE(q.out.find(std::to_string(c.Dpi)), std::string::npos) << q.out;
    }
    if (qmtest::HaveTool("djpeg") && c.Quality == 90) {
      auto ref = imageoracle::OracleRGB({"djpeg", "-ppm", path.string()});
      ASSERT_TRUE(ref);
      EXPECT_GT(imageoracle::PSNR(*ref, imageoracle::FromBitmap(src)), 40);
    }
  }
}

TEST(JPEGImage, GreyDecodesToPaletteAndInverts) {
  TBitmap src = Photo(32, 32);
  std::string jpg = Encode(src, 95, 96, true);
  TPDFJPEGImage j;
  LoadInto(j, jpg);
  EXPECT_TRUE(j.Image->Grayscale);
  TBitmap& b = j.GetBitmap();
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  uint8_t idx = b.ScanLine(5)[7];
  platform::TRGBQuad plain = b.Palette()[idx];
  EXPECT_EQ(plain.rgbRed, plain.rgbBlue);
  j.DecodeInverted();
  EXPECT_TRUE(j.Invert);
  TBitmap& inv = j.GetBitmap();
  EXPECT_EQ(inv.Palette()[inv.ScanLine(5)[7]].rgbRed, 255 - plain.rgbRed);
  TBitmap* again = &j.GetBitmap();
  j.DecodeInverted();  // already inverted: nothing happens
  EXPECT_EQ(&j.GetBitmap(), again);
}

TEST(JPEGImage, CMYKThroughTheColourManager) {
  struct Case {
    uint8_t Sample;
    bool Invert;
    bool White;
  } cases[] = {{0, false, false}, {0, true, true}, {255, false, true}, {255, true, false}};
  for (const Case& c : cases) {
    TPDFJPEGImage j;
    LoadInto(j, CMYKJpeg(c.Sample));
    j.Invert = c.Invert;
    TBitmap& b = j.GetBitmap();
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    platform::TColor px = b.GetPixel(3, 3);
    if (c.White) {
      EXPECT_GT(platform::GetRValue(px), 240) << int(c.Sample) << c.Invert;
    } else {
      EXPECT_LT(platform::GetRValue(px), 40) << int(c.Sample) << c.Invert;
    }
  }
}

TEST(JPEGImage, SharingStreamingAndManagers) {
  std::string jpg = Encode(Photo(20, 10), 80, 96);
  TPDFJPEGImage a, b;
  LoadInto(a, jpg);
  b.Assign(a);
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(a.Image, b.Image);
  EXPECT_FALSE(b.Bitmap);
  b.SetWidth(5);
  EXPECT_EQ(b.Width(), 20);
  TMemoryStream m;
  a.WriteData(m);
  m.SetPosition(0);
  TPDFJPEGImage c;
  c.ReadData(m);
  EXPECT_EQ(c.Image->Data->AsString(), jpg);
  EXPECT_EQ(c.Width(), 20);
  EXPECT_EQ(c.Height(), 10);
  auto* own = c.ColorManager();
  c.SetColorManager(nullptr);
  EXPECT_EQ(c.ColorManager(), own);
  pdfbase::TPDFSimpleColorManager mine;
  c.SetColorManager(&mine);
  EXPECT_EQ(c.ColorManager(), &mine);
  EXPECT_TRUE(c.ExternalColorManager);
  c.Scale = engine::TJPEGScale::jsQuarter;
  EXPECT_EQ(c.Width(), 5);
}

// The picture goes to the clipboard as its decoded bitmap and comes back as the image's bitmap,
// which the next save compresses: colour pictures as 24 bits, grey ones as 8 bits with their palette.
TEST(JPEGImage, ClipboardRoundTrips) {
  const struct {
    const char* Name;
    bool Grey;
    TPixelFormat Format;
  } cases[] = {{"colour", false, TPixelFormat::pf24bit}, {"grey", true, TPixelFormat::pf8bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFJPEGImage j;
    LoadInto(j, Encode(Photo(24, 16), 90, 96, c.Grey));
    uint16_t format = 0;
    TBitmap clip;
    j.SaveToClipboardFormat(format, clip);
    EXPECT_EQ(format, platform::CF_DIB);
    EXPECT_EQ(clip.PixelFormat(), c.Format);
    EXPECT_EQ(clip.Palette(), j.GetBitmap().Palette());
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(clip), imageoracle::FromBitmap(j.GetBitmap())), 0);

    TPDFJPEGImage pasted;
    LoadInto(pasted, Encode(Photo(8, 8), 90, 96));
    int changes = 0;
    pasted.OnChange = [&](platform::TGraphic&) { ++changes; };
    pasted.LoadFromClipboardFormat(format, clip);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pasted.Width(), 24);
    EXPECT_EQ(pasted.Height(), 16);
    EXPECT_TRUE(!pasted.Image->Data || pasted.Image->Data->Size() == 0);  // the old bytes are gone
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(pasted.GetBitmap()), imageoracle::FromBitmap(clip)), 0);
    // Saved, it is a JPEG of the pasted picture.
    TMemoryStream m;
    pasted.SaveToStream(m);
    TPDFJPEGImage reread;
    LoadInto(reread, m.AsString());
    EXPECT_EQ(reread.Width(), 24);
    EXPECT_GT(imageoracle::PSNR(imageoracle::FromBitmap(reread.GetBitmap()), imageoracle::FromBitmap(clip)), 30);
  }
  // A format whose data is no bitmap is refused and the image keeps its picture; an empty image
  // puts an empty bitmap on the clipboard.
  TPDFJPEGImage kept;
  const std::string jpg = Encode(Photo(8, 8), 90, 96);
  LoadInto(kept, jpg);
  TBitmap other = Photo(4, 4);
  EXPECT_THROW(kept.LoadFromClipboardFormat(1, other), platform::EInvalidGraphic);
  EXPECT_EQ(kept.Image->Data->AsString(), jpg);
  TPDFJPEGImage empty;
  uint16_t format = 0;
  TBitmap clip = Photo(4, 4);
  empty.SaveToClipboardFormat(format, clip);
  EXPECT_EQ(format, platform::CF_DIB);
  EXPECT_TRUE(clip.Empty());
}

// Changed is raised where the picture its users draw changes: new bytes read, a decode that made a
// palette, a picture pasted; a colour decode and a save change nothing.
TEST(JPEGImage, ChangedFollowsThePicture) {
  const std::string colour = Encode(Photo(16, 16), 90, 96), grey = Encode(Photo(16, 16), 90, 96, true);
  TPDFJPEGImage j;
  int changes = 0;
  j.OnChange = [&](platform::TGraphic& Sender) {
    EXPECT_EQ(&Sender, &j);
    ++changes;
  };
  const struct {
    const char* Step;
    std::function<void()> Act;
    int Changes;
  } steps[] = {
      {"colour bytes read", [&] { LoadInto(j, colour); }, 1},
      {"colour decode", [&] { j.GetBitmap(); }, 0},
      {"saved",
       [&] {
         TMemoryStream m;
         j.SaveToStream(m);
       },
       0},
      {"grey bytes read", [&] { LoadInto(j, grey); }, 1},
      {"grey decode (a palette)", [&] { j.GetBitmap(); }, 1},
      {"grey decode kept", [&] { j.GetBitmap(); }, 0},
      {"stored data read",
       [&] {
         TMemoryStream m;
         uint8_t n[4] = {uint8_t(colour.size()), uint8_t(colour.size() >> 8), 0, 0};
         m.WriteBuffer(n, 4);
         m.WriteString(colour);
         m.SetPosition(0);
         j.ReadData(m);
       },
       1},
      {"pasted", [&] { j.LoadFromClipboardFormat(platform::CF_BITMAP, Photo(3, 3)); }, 1},
  };
  for (const auto& s : steps) {
    const int before = changes;
    s.Act();
    EXPECT_EQ(changes - before, s.Changes) << s.Step;
  }
  EXPECT_TRUE(j.Modified);
}

TEST(JPEGImage, DamagedAndHostileData) {
  std::string jpg = Encode(Photo(64, 64), 90, 96);
  // Cut right after the start-of-scan header: the codec warns, the rest of the image is grey.
  size_t sos = jpg.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  size_t cut = sos + 2 + ((uint8_t(jpg[sos + 2]) << 8) | uint8_t(jpg[sos + 3]));
  TPDFJPEGImage t;
  LoadInto(t, jpg.substr(0, cut));
  EXPECT_EQ(t.GetBitmap().Width(), 64);
  // Every prefix and some garbage end without leaving the codec running.
  for (size_t n = 0; n < jpg.size(); n += 97) {
    TPDFJPEGImage p;
    LoadInto(p, jpg.substr(0, n));
    p.GetBitmap();
  }
  TPDFJPEGImage g;
  LoadInto(g, "\xFF\xD8\xFF\xC0 not really a jpeg");
  EXPECT_TRUE(g.GetBitmap().Empty());
  EXPECT_FALSE(g.LastError().empty());
  // A frame header of 65,500 x 65,500 pixels is over the image limit.
  std::string big = jpg;
  size_t sof = big.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  big[sof + 5] = '\xFF';
  big[sof + 6] = '\xDC';
  big[sof + 7] = '\xFF';
  big[sof + 8] = '\xDC';
  TPDFJPEGImage h;
  LoadInto(h, big);
  EXPECT_TRUE(h.GetBitmap().Empty());
}

TEST(JPEGImage, CorpusMatchesDjpeg) {
  auto files = qmtest::CorpusFiles("img/jpeg", ".jpg");
  auto more = qmtest::CorpusFiles("img/jpeg", ".jpeg");
  files.insert(files.end(), more.begin(), more.end());
  if (files.empty()) QM_SKIP_CORPUS("no JPEG files in the corpus");
  if (!qmtest::HaveTool("djpeg")) GTEST_SKIP() << "no djpeg";
  int compared = 0;
  for (const auto& f : files) {
    TMemoryStream m;
    m.LoadFromFile(f.string());
    TPDFJPEGImage j;
    // djpeg writes CMYK as R = C x K / 255 of the stored (inverted) samples: the linear formula.
    pdfbase::TPDFSimpleColorManager linear;
    linear.UsePolynomialCMYK = false;
    j.SetColorManager(&linear);
    j.LoadFromStream(m);
    TBitmap& b = j.GetBitmap();
    auto ref = imageoracle::OracleRGB({"djpeg", "-ppm", f.string()});
    if (!ref) continue;  // djpeg refuses it
    EXPECT_GT(imageoracle::PSNR(*ref, imageoracle::FromBitmap(b)), 40) << f;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

// A picture decoded into a BMP file row by row, from its bytes or read from a stream as libjpeg asks
// for them, is the file its decoded bitmap saves to, and a BMP
// file encoded from its rows is the JPEG its bitmap encodes to: the corpus's CMYK flyer, photos, a
// grey picture, a progressive one, one cut short (its lost rows black) and a greyscale output.
TEST(JPEGImage, RowsToAndFromFilesAsTheBitmap) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  const std::string tahoe = qmtest::ReadFile(qmtest::CorpusDir() / "img/jpeg/oiio-tahoe-gps.jpg");
  struct Case {
    std::string Name, Bytes;
    bool Grey = false;
  } cases[] = {
      {"flyer", qmtest::ReadFile(qmtest::CorpusDir() / "img/jpeg/opf-Neddy_Flyer_ft_HeatherRyan.jpg")},
      {"tahoe", tahoe},
      {"cut", tahoe.substr(0, tahoe.size() / 2)},
      {"tahoe grey", tahoe, true},
      {"progressive", qmtest::ReadFile(qmtest::CorpusDir() / "img/jpeg/pillow-icc_profile_big.jpg")},
      {"grey", Encode(Photo(61, 40), 90, 72, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFJPEGImage whole, rows;
    LoadInto(whole, c.Bytes);
    LoadInto(rows, c.Bytes);
    whole.Grayscale = rows.Grayscale = c.Grey;
    TBitmap& b = whole.GetBitmap();
    ASSERT_FALSE(b.Empty());
    b.XPelsPerMeter = b.YPelsPerMeter = 2835;
    TMemoryStream saved, written;
    b.SaveToStream(saved);
    platform::TBitmapFileWriter w(written, 2835, 2835, 5000);
    ASSERT_TRUE(rows.DecodeTo(w));
    ASSERT_TRUE(w.Finish());
    EXPECT_TRUE(written.AsString() == saved.AsString());
    EXPECT_EQ(rows.LastError(), whole.LastError());
    EXPECT_EQ(rows.Bitmap, nullptr);
    // Read from a stream a block at a time, the image holding none of its bytes.
    TMemoryStream file, streamed;
    file.WriteString(c.Bytes);
    file.SetPosition(0);
    TPDFJPEGImage fromFile;
    fromFile.Grayscale = c.Grey;
    platform::TBitmapFileWriter ws(streamed, 2835, 2835);
    ASSERT_TRUE(fromFile.DecodeTo(ws, &file));
    ASSERT_TRUE(ws.Finish());
    EXPECT_TRUE(streamed.AsString() == saved.AsString());
    EXPECT_EQ(fromFile.LastError(), whole.LastError());

    TPDFJPEGImage fromBitmap, fromRows;
    fromBitmap.CompressBitmap(b);
    written.SetPosition(0);
    platform::TBitmapFileReader r(written, 5000);
    fromRows.CompressRows(r);
    TMemoryStream a, z;
    fromBitmap.SaveToStream(a);
    fromRows.SaveToStream(z);
    EXPECT_GT(a.Size(), 500);
    EXPECT_TRUE(a.AsString() == z.AsString());
  }
  TPDFJPEGImage junk;
  LoadInto(junk, "\xFF\xD8\xFF\xC0 not really a jpeg");
  TMemoryStream out;
  platform::TBitmapFileWriter w(out, 0, 0);
  EXPECT_FALSE(junk.DecodeTo(w));
  EXPECT_FALSE(junk.LastError().empty());
  EXPECT_FALSE(w.Finish());
  EXPECT_EQ(out.Size(), 0);
}
