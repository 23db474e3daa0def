/*
 * Checks the GDI+ flat API's image codecs by encoding bitmaps to memory, decoding the bytes again
 * and comparing pixels, sizes, resolutions and status codes. A test starts GDI+ through a scoped
 * guard, turns a bitmap into bytes with one helper and bytes into an image with another, then
 * copies the image into a TBitmap for comparison. Where external tools or a corpus of sample files
 * are present, their reading of the same data serves as a second opinion; without them those
 * checks are skipped. Loaded images belong to the test, which disposes of them before the guard
 * shuts GDI+ down.
 */
#include <gtest/gtest.h>

#include "platform/gdiplus/GdiPlus.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/platform/gdiplus/GdiPlusTestImages.h"
#include "tests/support/TestSupport.h"

using namespace platform::gdiplus;
using gdiplustest::EncoderFor;
using platform::TBitmap;
using platform::TMemoryStream;

namespace {

// Keeps GDI+ running for the enclosing scope. Declare it ahead of the work that needs GDI+: locals
// are destroyed in reverse order, so the shutdown then comes last.
class TGdiPlus {
 public:
  TGdiPlus() {
    GdiplusStartupInput in;
    EXPECT_EQ(GdiplusStartup(&token_, &in, nullptr), Ok);
  }
  ~TGdiPlus() { GdiplusShutdown(token_); }

 private:
  uintptr_t token_ = 0;
};

// Red depends on x alone and green on y alone, so within 64 x 64 each pixel has its own colour and
// a shifted, flipped or swapped image cannot compare equal. From 64 on, x * 4 reaches 256 and
// wraps to 0 in the uint8_t cast.
TBitmap Picture(int W, int H) {
  TBitmap b;
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, platform::RGB(uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)));
  return b;
}

// Encodes B with the encoder registered for Mime and returns the bytes. The resolution is set on
// the image before the save so that it can reach the file's header. Failures are recorded with
// EXPECT, because ASSERT works only in functions returning void, so the result may be unusable
// after a failed step.
std::string Save(const TBitmap& B, const std::u16string& Mime, float Dpi, const EncoderParameters* P = nullptr) {
  CLSID clsid;
  EXPECT_TRUE(EncoderFor(Mime, clsid));
  GpBitmap* img = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromTBitmap(&B, &img), Ok);
  EXPECT_EQ(GdipBitmapSetResolution(img, Dpi, Dpi), Ok);
  TMemoryStream m;
  EXPECT_EQ(GdipSaveImageToStream(img, &m, &clsid, P), Ok);
  GdipDisposeImage(img);
  return m.AsString();
}

// A status other than Expect fails the test but does not stop it, so callers check the pointer
// before using it. A non-null result must be disposed of by the caller.
GpImage* Load(const std::string& Data, GpStatus Expect = Ok) { return gdiplustest::LoadImageBytes(Data, Expect); }

}  // namespace

TEST(GdiPlusCodecs, EncodersByMimeTypeRoundTripWithResolution) {
  TGdiPlus gdi;
  qmtest::TempDir tmp;
  TBitmap src = Picture(50, 30);
  struct Case {
    std::u16string Mime;
    std::string Ext;
    bool Lossless;
  } cases[] = {{u"image/bmp", "bmp", true},
               {u"image/png", "png", true},
               {u"image/jpeg", "jpg", false},
               {u"image/tiff", "tif", true}};
  for (const Case& c : cases) {
    std::string data = Save(src, c.Mime, 300);
    GpImage* img = Load(data);
    ASSERT_TRUE(img);
    float dpi = 0;
    GdipGetImageHorizontalResolution(img, &dpi);
    // The tolerance is for formats that store whole pixels per metre, such as PNG and BMP: 300 dpi
    // is 11811.02 per metre, and the stored 11811 reads back as about 299.9994.
    EXPECT_NEAR(dpi, 300, 0.5) << c.Ext;
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok);
    double psnr = imageoracle::PSNR(imageoracle::FromBitmap(back), imageoracle::FromBitmap(src));
    if (c.Lossless)
      EXPECT_EQ(psnr, 99) << c.Ext;
    else
      EXPECT_GT(psnr, 40) << c.Ext;
    GdipDisposeImage(img);
    auto path = tmp / ("t." + c.Ext);
    TMemoryStream m;
    m.WriteString(data);
    m.SaveToFile(path.string());
    if (qmtest::HaveTool("identify")) {
      // Asking for inches makes the figures comparable whatever unit the format stores. The nine
      // characters compared below are exactly "50 30 300", so anything printed after the
      // resolution is ignored.
      auto r = qmtest::RunCached({"identify", "-units", "PixelsPerInch", "-format", "%w %h %x", path.string()});
      EXPECT_EQ(r.exitCode, 0) << c.Ext << r.err;
      EXPECT_EQ(r.out.substr(0, 9), "50 30 300") << c.Ext << " " << r.out;
    }
  }
  CLSID none;
  EXPECT_FALSE(EncoderFor(u"image/x-none", none));
}

TEST(GdiPlusCodecs, GroupFourAndMultiFrameTIFF) {
  TGdiPlus gdi;
  qmtest::TempDir tmp;
  TBitmap src = Picture(40, 20);
  TEncoderParameterList g4;
  // Group 4 compression codes only black and white, which is why it goes together with a colour
  // depth of 1.
  g4.Add(EncoderCompression, EncoderValueCompressionCCITT4);
  g4.Add(EncoderColorDepth, 1);
  std::string tif = Save(src, u"image/tiff", 200, g4.Get());
  auto path = tmp / "g4.tif";
  TMemoryStream f;
  f.WriteString(tif);
  f.SaveToFile(path.string());
  if (qmtest::HaveTool("tiffinfo")) {
    auto r = qmtest::RunCached({"tiffinfo", path.string()});
    EXPECT_NE(r.out.find("CCITT Group 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bits/Sample: 1"), std::string::npos) << r.out;
  }
  GpImage* back = Load(tif);
  ASSERT_TRUE(back);
  TBitmap bits;
  GdipGetImageTBitmap(back, &bits);
  // The reference is the source reduced to one bit by TBitmap itself. A difference of 0 therefore
  // requires the encoder to turn the same pixels black and white as that conversion does.
  TBitmap expect = src;
  expect.SetPixelFormat(platform::TPixelFormat::pf1bit);
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(bits), imageoracle::FromBitmap(expect)), 0);
  GdipDisposeImage(back);

  // Three pages: a multi-frame save, two additions and a flush.
  CLSID tiff;
  ASSERT_TRUE(EncoderFor(u"image/tiff", tiff));
  GpBitmap* pages[3];
  // Widths 10, 11 and 12 let a page be recognised by its width later. Each p dies at the end of
  // its pass, so the GpBitmap made from it has to remain usable without it.
  for (int i = 0; i < 3; ++i) {
    TBitmap p = Picture(10 + i, 10);
    GdipCreateBitmapFromTBitmap(&p, &pages[i]);
  }
  TMemoryStream multi;
  TEncoderParameterList first, next, flush;
  first.Add(EncoderSaveFlag, EncoderValueMultiFrame);
  next.Add(EncoderSaveFlag, EncoderValueFrameDimensionPage);
  flush.Add(EncoderSaveFlag, EncoderValueFlush);
  // The first save leaves a multi-frame file open on pages[0], so the additions and the flush all
  // go through that image, in this order. The stream and pages[0] must stay alive until the flush
  // has finished the file.
  ASSERT_EQ(GdipSaveImageToStream(pages[0], &multi, &tiff, first.Get()), Ok);
  EXPECT_EQ(GdipSaveAddImage(pages[0], pages[1], next.Get()), Ok);
  EXPECT_EQ(GdipSaveAddImage(pages[0], pages[2], next.Get()), Ok);
  EXPECT_EQ(GdipSaveAdd(pages[0], flush.Get()), Ok);
  for (auto* p : pages) GdipDisposeImage(p);
  GpImage* all = Load(multi.AsString());
  ASSERT_TRUE(all);
  uint32_t count = 0;
  GdipImageGetFrameCount(all, &FrameDimensionPage, &count);
  EXPECT_EQ(count, 3u);
  // Frame indexes start at 0: index 2 is the third page, 10 + 2 = 12 pixels wide, and index 3 is
  // the first one out of range.
  EXPECT_EQ(GdipImageSelectActiveFrame(all, &FrameDimensionPage, 2), Ok);
  uint32_t w = 0;
  GdipGetImageWidth(all, &w);
  EXPECT_EQ(w, 12u);
  EXPECT_EQ(GdipImageSelectActiveFrame(all, &FrameDimensionPage, 3), InvalidParameter);
  GdipDisposeImage(all);
}

TEST(GdiPlusCodecs, Statuses) {
  {
    TGdiPlus gdi;
    Load("not an image at all", UnknownImageFormat);
    // This input and the next begin with the real PNG and JPEG signatures and then turn to
    // garbage. They must give the same status as text that resembles no format.
    Load("\x89PNG\r\n\x1a\n broken", UnknownImageFormat);
    Load("\xFF\xD8\xFF broken", UnknownImageFormat);
    Load("II*\0 broken", UnknownImageFormat);
    GpImage* img = nullptr;
    EXPECT_EQ(GdipLoadImageFromFile(u"/nonexistent/file.png", &img), FileNotFound);
    EXPECT_EQ(GdipLoadImageFromStream(nullptr, &img), InvalidParameter);
    TBitmap b = Picture(2, 2);
    GdipCreateBitmapFromTBitmap(&b, &img);
    CLSID unknown{1, 2, 3, {}};
    TMemoryStream m;
    EXPECT_EQ(GdipSaveImageToStream(img, &m, &unknown, nullptr), FileNotFound);
    // No multi-frame save was started on this image, so there is nothing to add to or flush.
    EXPECT_EQ(GdipSaveAdd(img, nullptr), WrongState);
    GdipDisposeImage(img);
  }
  // The scope above has ended and shut GDI+ down, so even this simple query must be refused.
  uint32_t n, size;
  EXPECT_EQ(GdipGetImageEncodersSize(&n, &size), GdiplusNotInitialized);
}

TEST(GdiPlusCodecs, CorpusImagesLoad) {
  TGdiPlus gdi;
  int loaded = 0;
  for (const char* sub : {"img/png", "img/jpeg", "img/tiff", "img/bmp", "img/gif"}) {
    for (const auto& f : qmtest::CorpusFiles(sub, "")) {
      TMemoryStream m;
      m.LoadFromFile(f.string());
      GpImage* img = nullptr;
      // A file that does not load is passed over, not reported. Only the total below notices a
      // codec that stops working, and only when a corpus is configured.
      if (GdipLoadImageFromStream(&m, &img) == Ok) {
        ++loaded;
        GdipDisposeImage(img);
      }
    }
  }
  if (!qmtest::CorpusDir().empty()) {
    EXPECT_GT(loaded, 100);
  }
}

TEST(GdiPlusCodecs, GIFRoundTripsAndOthersReadIt) {
  TGdiPlus gdi;
  qmtest::TempDir tmp;
  // Few colours are kept exactly; many go to the halftone cube. The noise outruns the 4,096 codes of
  // one LZW table; the 1-pixel image is the smallest there is.
  TBitmap noise;
  noise.SetSize(300, 200);
  // A fixed seed gives the same noise in every run. The value is taken from bit 16 upwards because
  // the low bits of such a generator repeat quickly. The first step gives 3429651764, whose upper
  // half is 52332, so v is 132 and the pixel is (132, 123, 66). All three channels follow from v,
  // so there are at most 200 colours and they fit a 256-entry palette.
  uint32_t seed = 7;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t v = uint8_t((seed >> 16) % 200);
      noise.SetPixel(x, y, platform::RGB(v, uint8_t(255 - v), uint8_t(v / 2)));
    }
  TBitmap one;
  one.SetSize(1, 1);
  one.SetPixel(0, 0, platform::RGB(10, 20, 30));
  TBitmap two;
  two.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) two.SetPixel(x, y, (x + y) % 2 ? platform::clWhite : platform::RGB(0, 0, 0));
  struct TCase {
    const char* Name;
    TBitmap Bitmap;
    // Largest difference accepted between source and decoded image. The 50 x 30 picture has 1,500
    // colours, too many for a palette; with levels 51 apart, rounding to the nearest one is off by
    // at most 25.
    int MaxDiff;
  } cases[] = {{"noise", noise, 0}, {"one", one, 0}, {"two", two, 0}, {"picture", Picture(50, 30), 25}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string gif = Save(c.Bitmap, u"image/gif", 96);
    ASSERT_EQ(gif.substr(0, 6), "GIF89a");
    GpImage* img = Load(gif);
    ASSERT_TRUE(img);
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok);
    GdipDisposeImage(img);
    const auto ours = imageoracle::FromBitmap(back);
    EXPECT_LE(imageoracle::MaxDiff(ours, imageoracle::FromBitmap(c.Bitmap)), c.MaxDiff);
    const auto path = tmp / (std::string(c.Name) + ".gif");
    qmtest::WriteFile(path, gif);
    // Compared with our own decoding, not with the source, so the match must be exact even for the
    // picture that lost colours in encoding.
    if (const auto magick = imageoracle::MagickRGBOfOurs(path.string())) {
      EXPECT_EQ(imageoracle::MaxDiff(*magick, ours), 0);
    }
  }
  // Wider than GIF's 16-bit sizes: refused, nothing written.
  TBitmap wide;
  // One bit per pixel keeps the row small, about 8,750 bytes. Cut to 16 bits, the width 70000
  // would become 4464, so it has to be refused, not truncated.
  wide.SetPixelFormat(platform::TPixelFormat::pf1bit);
  wide.SetSize(70000, 1);
  CLSID gif;
  ASSERT_TRUE(EncoderFor(u"image/gif", gif));
  GpBitmap* img = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromTBitmap(&wide, &img), Ok);
  TMemoryStream m;
  EXPECT_EQ(GdipSaveImageToStream(img, &m, &gif, nullptr), ValueOverflow);
  EXPECT_EQ(m.Size(), 0);
  GdipDisposeImage(img);
}

TEST(GdiPlusCodecs, DamagedAndHugeGIFsFailCleanly) {
  TGdiPlus gdi;
  TBitmap pic = Picture(40, 20);
  const std::string gif = Save(pic, u"image/gif", 96);
  // Every cut of a valid file either loads or is refused.
  for (size_t n = 0; n < gif.size(); ++n) {
    TMemoryStream m;
    m.WriteString(gif.substr(0, n));
    // Writing leaves the position at the end of the data, so the stream is rewound before the
    // loader reads it.
    m.SetPosition(0);
    GpImage* img = nullptr;
    const GpStatus st = GdipLoadImageFromStream(&m, &img);
    EXPECT_TRUE(st == Ok || st == UnknownImageFormat) << n;
    if (img) GdipDisposeImage(img);
  }
  // A 65,535 x 65,535 screen with one pixel: over the limit before anything is allocated.
  std::string huge("GIF89a\xFF\xFF\xFF\xFF\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 33);
  // About 4.29 billion pixels are declared, over 4 GB even at one byte each. The status must tell
  // this apart from damaged data, which gives UnknownImageFormat.
  Load(huge, OutOfMemory);
}

// The stand-in shows a GIF's first image as ImageMagick does, on every corpus file it reads.
TEST(GdiPlusCodecs, CorpusGIFsMatchImageMagick) {
  const auto files = qmtest::CorpusFiles("img/gif", ".gif");
  if (files.empty() || !qmtest::HaveTool("convert")) GTEST_SKIP() << "no corpus or no ImageMagick";
  TGdiPlus gdi;
  int compared = 0;
  for (const auto& f : files) {
    TMemoryStream m;
    m.LoadFromFile(f.string());
    GpImage* img = nullptr;
    const GpStatus st = GdipLoadImageFromStream(&m, &img);
    const auto ref = imageoracle::MagickRGB(f.string());
    // A file ImageMagick cannot read must be refused here too; accepting it counts as a failure.
    if (!ref) {
      EXPECT_NE(st, Ok) << f;
      if (img) GdipDisposeImage(img);
      continue;
    }
    ASSERT_EQ(st, Ok) << f;
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok);
    GdipDisposeImage(img);
    EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(back)), 0) << f;
    ++compared;
  }
  // Keeps the test from passing when hardly any file was actually compared.
  EXPECT_GE(compared, 5);
}

// Bitmaps with the OS/2 core header (12 bytes: 16-bit sizes, three-byte palette entries) show the
// colours ImageMagick shows.
TEST(GdiPlusCodecs, CorpusCoreHeaderBMPsMatchImageMagick) {
  const auto files = qmtest::CorpusFiles("img/bmp", ".bmp");
  if (files.empty() || !qmtest::HaveTool("convert")) GTEST_SKIP() << "no corpus or no ImageMagick";
  TGdiPlus gdi;
  int compared = 0;
  for (const auto& f : files) {
    TMemoryStream m;
    m.LoadFromFile(f.string());
    const std::string bytes = m.AsString();
    // The header size follows the 14-byte file header as a little-endian 32-bit number, so a core
    // header shows as 12, 0, 0, 0 in bytes 14 to 17. The common 40-byte header is skipped. The
    // length test comes first because the others index up to byte 17.
    if (bytes.size() < 18 || bytes[14] != 12 || bytes[15] != 0 || bytes[16] != 0 || bytes[17] != 0) continue;
    const auto ref = imageoracle::MagickRGB(f.string());
    ASSERT_TRUE(ref) << f;
    GpImage* img = nullptr;
    ASSERT_EQ(GdipLoadImageFromStream(&m, &img), Ok) << f;
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok);
    GdipDisposeImage(img);
    EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(back)), 0) << f;
    ++compared;
  }
  EXPECT_GE(compared, 2);
}

TEST(GdiPlusCodecs, BigTIFFLoadsLikeItsClassicForm) {
  if (!qmtest::HaveTool("tiffcp")) GTEST_SKIP() << "no tiffcp";
  TGdiPlus gdi;
  qmtest::TempDir tmp;
  TBitmap src = Picture(33, 17);
  qmtest::WriteFile(tmp / "classic.tif", Save(src, u"image/tiff", 150));
  const auto r = qmtest::Run({"tiffcp", "-8", (tmp / "classic.tif").string(), (tmp / "big.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string big = qmtest::ReadFile(tmp / "big.tif");
  // Proves that tiffcp really wrote a BigTIFF: its version number is 43, the character '+', where
  // classic TIFF has 42, '*'. The explicit length keeps the zero byte in the expected string.
  ASSERT_EQ(big.substr(0, 4), std::string("II+\0", 4));
  GpImage* img = Load(big);
  ASSERT_TRUE(img);
  TBitmap back;
  ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok);
  GdipDisposeImage(img);
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(back), imageoracle::FromBitmap(src)), 0);
}

TEST(GdiPlusCodecs, TIFFPagesKeepStoredRowsAndUnassociatedColour) {
  // Orientation 6 (rows are to be turned by the viewer) and colour with associated and with
  // unassociated alpha: the pixels as stored, colour not multiplied by alpha, as ImageMagick reads them.
  TGdiPlus gdi;
  int compared = 0;
  for (const char* name : {"pillow-g4_orientation_6.tif", "commons-imaging-TransparencyTestStripAssociated.tif",
                           "commons-imaging-TransparencyTestTileUnassociated.tif"}) {
    const auto path = qmtest::CorpusDir() / "img" / "tiff" / name;
    const auto magick = imageoracle::MagickRGB(path.string());
    if (!std::filesystem::exists(path) || !magick) continue;
    TMemoryStream m;
    m.LoadFromFile(path.string());
    GpImage* img = nullptr;
    ASSERT_EQ(GdipLoadImageFromStream(&m, &img), Ok) << name;
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(img, &back), Ok) << name;
    GdipDisposeImage(img);
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(back), *magick), 0) << name;
    ++compared;
  }
  // The loop skips a file that is missing or that ImageMagick cannot read. With both corpus and
  // tool present, this turns such a skip into a failure.
  if (!qmtest::CorpusDir().empty() && qmtest::HaveTool("convert")) {
    EXPECT_EQ(compared, 3);
  }
}
