/*
 * Checks how image bytes are handed to GDI+ and how a device re-encodes pictures with it. The
 * adapter lends out copies of ranges of a stream, and the device loads GDI+, looks up its BMP
 * encoder and then converts from one stream to another. StartGDIPlusCodecs has to succeed before
 * either encoding method can work, and both read the source from its current position, so the
 * tests rewind it first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/codecs/PNG.h"
#include "engine/core/EngineLimits.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/state/ImageCoding.h"
#include "platform/gdiplus/Started.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

namespace gp = platform::gdiplus;
using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;

// A 24-bit picture with a black square on white and a coloured stripe.
TBitmap Picture(int32_t W = 37, int32_t H = 21) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Rows of 37 pixels take 111 bytes and are padded in the bitmap, so each row is reached
      // through ScanLine and not by a running offset. The bytes are B, G, R, which makes the
      // stripe at row 18 red 255, green 160, blue 40.
      uint8_t* p = b.ScanLine(y) + 3 * x;
      const bool black = x >= 5 && x < 20 && y >= 4 && y < 15;
      p[0] = black ? 0 : uint8_t(y == 18 ? 40 : 255);
      p[1] = black ? 0 : uint8_t(y == 18 ? 160 : 255);
      p[2] = black ? 0 : 255;
    }
  return b;
}

std::string AsPNG(TBitmap& B) {
  TPNGWriter w(&B);
  TMemoryStream s;
  w.SaveToStream(s);
  return s.AsString();
}

TEST(ImageBytesStreamAdapter, LocksCopiesOfRanges) {
  TMemoryStream s;
  std::string fifty(50, '\0');
  for (int i = 0; i < 50; ++i) fifty[size_t(i)] = char(i);
  s.WriteString(fifty);
  TImageBytesStreamAdapter a(s);
  uint32_t count = 0;
  EXPECT_EQ(a.CountBytes(count), platform::win32::S_OK);
  EXPECT_EQ(count, 50u);
  struct TCase {
    uint32_t Count, Offset;
    std::string Expected;
  };
  const TCase cases[] = {
      {10, 100, std::string(10, '\0')},         // past the end: a zero buffer, still S_OK
      {4, 5, std::string("\x05\x06\x07\x08")},  // inside
      {4, 48, std::string("\x30\x31\0\0", 4)},  // across the end
      {0, 0, ""},
  };
  std::vector<const void*> locked;
  for (const auto& c : cases) {
    const void* bytes = nullptr;
    EXPECT_EQ(a.LockBytes(c.Count, c.Offset, bytes), platform::win32::S_OK);
    // Each lock adds a buffer of exactly the asked size at the end of the list, even for a count
    // of 0, whose pointer is not looked at.
    ASSERT_EQ(a.LockedBuffers.back().size(), c.Count);
    if (c.Count) {
      EXPECT_EQ(std::memcmp(bytes, c.Expected.data(), c.Count), 0);
    }
    locked.push_back(bytes);
  }
  // Buffers stay where they were handed out while later ones are added.
  EXPECT_EQ(std::memcmp(locked[1], "\x05\x06\x07\x08", 4), 0);
  const int never = 0;
  // A pointer the adapter never handed out is answered with S_OK and releases nothing.
  EXPECT_EQ(a.UnlockBytes(&never, 4, 0), platform::win32::S_OK);
  EXPECT_EQ(a.LockedBuffers[1].size(), 4u);
  EXPECT_EQ(a.UnlockBytes(locked[1], 4, 5), platform::win32::S_OK);
  // Unlocking empties the buffer but keeps its slot, so the list still has four entries.
  EXPECT_TRUE(a.LockedBuffers[1].empty());
  EXPECT_EQ(a.LockedBuffers.size(), 4u);
  // A range beyond what one stream may decode to is refused, not allocated.
  TScopedEngineLimits limits;
  EngineLimits().MaxDecodedStreamSize = 1000;
  // The pointer starts out non-null, so the check below shows that a refused lock clears it.
  const void* big = &never;
  EXPECT_EQ(a.LockBytes(4000, 0, big), platform::win32::E_INVALIDARG);
  EXPECT_EQ(big, nullptr);
}

TEST(VantrelCoding, StartGDIPlusCodecsFindsTheBMPEncoderOrLeavesNoGDIPlus) {
  TPDFVantrel d;
  // Loading the library is not enough: without GDI+ in it the device keeps no table, no encoder
  // and no running GDI+, and a later call can start afresh.
  d.StartGDIPlusCodecs(u"libz.so.1");  // loads, but is no GDI+
  EXPECT_EQ(d.GDIPlus, nullptr);
  EXPECT_EQ(d.BmpEncoderClsid, gp::CLSID{});
  EXPECT_FALSE(gp::GdiplusStarted());
  d.StartGDIPlusCodecs(u"/nonexistent/gdiplus.dll");
  EXPECT_EQ(d.GDIPlus, nullptr);
  d.StartGDIPlusCodecs();  // a later call tries again
  ASSERT_NE(d.GDIPlus, nullptr);
  EXPECT_NE(d.BmpEncoderClsid, gp::CLSID{});
  EXPECT_TRUE(gp::GdiplusStarted());
  // The table's address is kept to show that a second start does not replace it.
  const TNVPLGDIPlus* first = d.GDIPlus.get();
  d.StartGDIPlusCodecs();  // already there: left as it is
  EXPECT_EQ(d.GDIPlus.get(), first);
  d.StopGDIPlusCodecs();
  EXPECT_EQ(d.GDIPlus, nullptr);
  EXPECT_FALSE(gp::GdiplusStarted());
  d.StopGDIPlusCodecs();  // nothing left to stop
  {
    TPDFVantrel other;
    other.StartGDIPlusCodecs();
    EXPECT_TRUE(gp::GdiplusStarted());
  }
  EXPECT_FALSE(gp::GdiplusStarted());  // the device's end stops what it started
}

TEST(VantrelCoding, EncodeImageStreamReencodesFromThePosition) {
  // PNG and BMP are both lossless, so the picture read back must match this one with a difference
  // of 0.
  TBitmap pic = Picture();
  const std::string png = AsPNG(pic);
  TPDFVantrel d;
  TMemoryStream src, dst;
  src.WriteString(png);
  src.SetPosition(0);
  EXPECT_FALSE(d.EncodeImageStream(src, dst, d.BmpEncoderClsid));  // no GDI+ yet
  d.StartGDIPlusCodecs();
  struct TCase {
    std::string Prefix, Data;
    bool Ok;
  };
  const TCase cases[] = {
      {"", png, true},
      {"junk", png, true},  // read from the source's position on
      {"", png.substr(0, png.size() / 2), false},
      {"", "not an image", false},
  };
  for (const auto& c : cases) {
    TMemoryStream in, out;
    in.WriteString(c.Prefix + c.Data);
    in.SetPosition(int64_t(c.Prefix.size()));
    // The four bytes already in the destination show two things: a success appends after them, and
    // a failure leaves them as the only content.
    out.WriteString("head");
    EXPECT_EQ(d.EncodeImageStream(in, out, d.BmpEncoderClsid), c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(out.AsString(), "head");
      continue;
    }
    // Dest is left after the BMP data, which follows what it held.
    EXPECT_EQ(out.Position(), out.Size());
    const std::string bmp = out.AsString().substr(4);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    TMemoryStream back;
    back.WriteString(bmp);
    back.SetPosition(0);
    TBitmap read;
    read.LoadFromStream(back);
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(read), imageoracle::FromBitmap(pic)), 0);
  }
  const gp::CLSID unknown{1, 2, 3, {}};
  // The source is rewound so that the failure can come only from the encoder's unknown CLSID.
  src.SetPosition(0);
  EXPECT_FALSE(d.EncodeImageStream(src, dst, unknown));
}

TEST(VantrelCoding, EncodeMonochromeTIFFWritesOneBitGroup4) {
  TBitmap pic = Picture();
  TPDFVantrel d;
  d.StartGDIPlusCodecs();
  TMemoryStream src, tif;
  src.WriteString(AsPNG(pic));
  src.SetPosition(0);
  ASSERT_TRUE(d.EncodeMonochromeTIFF(src, tif));
  // Read back through GDI+: black stays black, white and the light stripe white.
  gp::GpImage* img = nullptr;
  tif.SetPosition(0);
  ASSERT_EQ(gp::GdipLoadImageFromStream(&tif, &img), gp::Ok);
  TBitmap back;
  gp::GdipGetImageTBitmap(img, &back);
  gp::GdipDisposeImage(img);
  ASSERT_EQ(back.Width(), pic.Width());
  ASSERT_EQ(back.Height(), pic.Height());
  // (10, 10) lies inside the black square, which spans x 5 to 19 and y 4 to 14; the other two
  // points lie on the white around it.
  EXPECT_EQ(back.GetPixel(10, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(back.GetPixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(back.GetPixel(30, 10) & 0xFFFFFF, 0xFFFFFFu);
  // The TIFF's own tags are checked only where tiffinfo is installed; the pixel checks above have
  // run by then.
  if (!qmtest::HaveTool("tiffinfo")) return;
  qmtest::TempDir tmp;
  const auto path = tmp / "g4.tif";
  tif.SaveToFile(path.string());
  const auto r = qmtest::Run({"tiffinfo", path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Compression Scheme: CCITT Group 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Bits/Sample: 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Image Width: 37 Image Length: 21"), std::string::npos) << r.out;
}

// A GDI+ that lists only a BMP encoder and counts the images it is asked to load.
int loads = 0;
// GDI+ lists its encoders in two steps: the caller asks for count and size, then passes a buffer
// of that size to be filled.
gp::GpStatus OnlyBMPSize(uint32_t* Count, uint32_t* Size) {
  *Count = 1;
  *Size = sizeof(gp::ImageCodecInfo);
  return gp::Ok;
}
gp::GpStatus OnlyBMP(uint32_t Count, uint32_t Size, gp::ImageCodecInfo* Out) {
  // Other numbers than those the size call gave are an error, so the caller has to pass them on
  // unchanged.
  if (Count != 1 || Size != sizeof(gp::ImageCodecInfo)) return gp::GenericError;
  Out[0] = gp::ImageCodecInfo{};
  Out[0].MimeType = u"image/bmp";
  return gp::Ok;
}
gp::GpStatus CountingLoad(platform::TStream*, gp::GpImage** Image) {
  ++loads;
  *Image = nullptr;
  return gp::UnknownImageFormat;
}

TEST(VantrelCoding, EncodeMonochromeTIFFWithoutATIFFEncoderLoadsNothing) {
  TPDFVantrel d;
  d.StartGDIPlusCodecs();
  ASSERT_NE(d.GDIPlus, nullptr);
  // The device calls GDI+ through this table of function pointers, so entries can be replaced once
  // the real library has started.
  d.GDIPlus->GdipGetImageEncodersSize = OnlyBMPSize;
  d.GDIPlus->GdipGetImageEncoders = OnlyBMP;
  d.GDIPlus->GdipLoadImageFromStream = CountingLoad;
  TMemoryStream src, dst;
  src.WriteString("whatever");
  src.SetPosition(0);
  loads = 0;
  // The encoder is looked for before the source is touched: no image is loaded, the source stays
  // at 0 and nothing is written.
  EXPECT_FALSE(d.EncodeMonochromeTIFF(src, dst));
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(dst.Size(), 0);
  EXPECT_EQ(src.Position(), 0);
}

}  // namespace
}  // namespace engine
