/*
 * Saves a small striped bitmap as a colour TIFF and as a one-bit Group 4 TIFF, then checks the
 * bytes written to the stream. The colour file is decoded again through GDI+ and compared pixel by
 * pixel, while tiffinfo and convert give a second opinion where they are installed. The last test
 * points the settings at a library without GDI+ and expects both savers to fail and leave the
 * stream empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/devices/TIFFSavers.h"
#include "platform/gdiplus/GdiPlus.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using platform::TMemoryStream;

namespace {

// A 24-bit bitmap of three grey stripes: 100, 200 and 255.
platform::TBitmap GreyStripes() {
  platform::TBitmap b;
  b.SetPixelFormat(platform::TPixelFormat::pf24bit);
  b.SetSize(30, 12);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const uint8_t v = x < 10 ? 100 : x < 20 ? 200 : 255;
      // Each pixel takes three bytes, and all three get the same value, so the stripes are grey
      // whatever the channel order.
      std::memset(b.ScanLine(y) + 3 * x, v, 3);
    }
  return b;
}

// A non-zero exit is recorded as a failure but does not stop the test; the output is still
// returned for the caller's checks.
std::string TiffInfo(const std::string& Tiff, const qmtest::TempDir& Tmp, const char* Name) {
  const auto path = Tmp / Name;
  qmtest::WriteFile(path, Tiff);
  const auto r = qmtest::Run({"tiffinfo", path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

}  // namespace

TEST(TIFFSavers, ColourTIFFThroughTheDeviceKeepsPixelsAndResolution) {
  platform::TBitmap pic = GreyStripes();
  // Column 7 lies in the 100 stripe, so the pixel's bytes become 100, 100, 250; a swap of the
  // outer channels would show in the comparison.
  pic.ScanLine(3)[3 * 7 + 2] = 250;  // one red-ish pixel
  TMemoryStream s;
  s.WriteString("x");  // the TIFF follows what the stream holds
  ASSERT_TRUE(engine::SaveBitmapAsTIFF(pic, s, engine::TGDIPlusSettings{}, 300));
  EXPECT_EQ(pic.Canvas().LockCount(), 0);
  const std::string tif = s.AsString().substr(1);
  // The explicit length keeps the NUL byte, at which a plain literal would end.
  ASSERT_EQ(tif.substr(0, 4), std::string("II*\0", 4));
  TMemoryStream in;
  in.WriteString(tif);
  in.SetPosition(0);
  platform::gdiplus::GpImage* img = nullptr;
  uintptr_t token = 0;
  platform::gdiplus::GdiplusStartupInput input;
  platform::gdiplus::GdiplusStartup(&token, &input, nullptr);
  ASSERT_EQ(platform::gdiplus::GdipLoadImageFromStream(&in, &img), platform::gdiplus::Ok);
  platform::TBitmap back;
  platform::gdiplus::GdipGetImageTBitmap(img, &back);
  float dpi = 0;
  platform::gdiplus::GdipGetImageHorizontalResolution(img, &dpi);
  // The image has to be disposed of before GDI+ shuts down.
  platform::gdiplus::GdipDisposeImage(img);
  platform::gdiplus::GdiplusShutdown(token);
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(back), imageoracle::FromBitmap(pic)), 0);
  // 300 dpi travels as 11811 pixels per metre.
  EXPECT_NEAR(dpi, 11811 * 0.0254, 1e-3);
  if (!qmtest::HaveTool("tiffinfo")) return;
  qmtest::TempDir tmp;
  const std::string info = TiffInfo(tif, tmp, "colour.tif");
  EXPECT_NE(info.find("Image Width: 30 Image Length: 12"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 299.99"), std::string::npos) << info;
  EXPECT_NE(info.find("pixels/inch"), std::string::npos) << info;
}

TEST(TIFFSavers, Group4TIFFAppliesTheThresholdAndWritesOneBit) {
  struct TCase {
    int32_t Threshold;
    uint8_t Middle;   // the 200 stripe after the call
    uint8_t Darkest;  // the 100 stripe after the call
  };
  // Values below the threshold turn to 0 in the caller's own bitmap: 128 blackens only the 100
  // stripe, 0 changes nothing, and 201 blackens both 100 and 200.
  const TCase cases[] = {{128, 200, 0}, {0, 200, 100}, {201, 0, 0}};
  qmtest::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Threshold);
    platform::TBitmap pic = GreyStripes();
    engine::TGDIPlusSettings settings;
    settings.MonoThreshold = c.Threshold;
    TMemoryStream s;
    ASSERT_TRUE(engine::SaveBitmapAsG4TIFF(pic, s, settings, 200));
    EXPECT_EQ(pic.ScanLine(5)[3 * 15], c.Middle);
    EXPECT_EQ(pic.ScanLine(5)[3 * 5], c.Darkest);
    EXPECT_EQ(pic.ScanLine(5)[3 * 25], 255);
    if (!qmtest::HaveTool("tiffinfo")) continue;
    const std::string info = TiffInfo(s.AsString(), tmp, "g4.tif");
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    // 7874 * 0.0254 is 199.9996, which rounds to 200 in six significant digits.
    EXPECT_NE(info.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << info;  // 7874 per metre
    if (!qmtest::HaveTool("convert")) continue;
    const auto px = imageoracle::MagickRGB((tmp / "g4.tif").string());
    ASSERT_TRUE(px);
    // The 1-bit rule: dark pixels black, light ones white.
    EXPECT_EQ(px->Pixels[3 * (5 * 30 + 5)], 0);
    EXPECT_EQ(px->Pixels[3 * (5 * 30 + 25)], 255);
  }
}

TEST(TIFFSavers, WithoutGDIPlusNothingIsWritten) {
  platform::TBitmap pic = GreyStripes();
  engine::TGDIPlusSettings settings;
  settings.GDIPlusPath = u"libz.so.1";  // a library, but no GDI+
  TMemoryStream s;
  EXPECT_FALSE(engine::SaveBitmapAsTIFF(pic, s, settings, 96));
  EXPECT_FALSE(engine::SaveBitmapAsG4TIFF(pic, s, settings, 96));
  EXPECT_EQ(s.Size(), 0);
  // The canvas lock count must be back at zero after a failed save too.
  EXPECT_EQ(pic.Canvas().LockCount(), 0);
}
