/*
 * Turns a bitmap into BMP bytes in memory and has GDI+ re-encode them as TIFF. Both savers lock
 * the canvas, build the BMP, and hand it to a device that lives for that one call. The Group 4
 * path differs in darkening pixels of the caller's own bitmap beforehand and in asking for the
 * monochrome encoder.
 */
#include "engine/render/devices/TIFFSavers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/render/devices/Vantrel.h"

namespace engine {

namespace {

// The bitmap in BMP form with DPI in both pixels-per-metre fields of its information header.
void BitmapAsBMP(platform::TBitmap& Bitmap, double DPI, platform::TMemoryStream& BMP) {
  Bitmap.SaveToStream(BMP);
  if (DPI > 0 && BMP.Size() >= 46) {
    // Truncated to whole pixels per metre: 300 DPI gives 11811.02, stored as 11811, low byte first
    // (23 2E 00 00 in hex).
    const uint32_t ppm = uint32_t(std::clamp(std::trunc(DPI * 1000 / 25.4), 0.0, double(INT32_MAX)));
    for (int at : {38, 42})
      for (int k = 0; k < 4; ++k) BMP.Memory()[at + k] = uint8_t(ppm >> (8 * k));
  }
  // The encoder reads from the current position and does not rewind.
  BMP.SetPosition(0);
}

// Re-encodes the BMP data into Stream through a device begun on the bitmap's canvas; the TIFF comes
// first into memory so that a failed encoding writes nothing.
bool EncodeThroughDevice(platform::TBitmap& Bitmap, platform::TMemoryStream& BMP, platform::TStream& Stream,
                         const TGDIPlusSettings& Settings, bool G4) {
  auto device = TPDFVantrel::Create();
  device->BeginGDIPlus(&Bitmap.Canvas(), Settings);
  // BeginGDIPlus drops its table when it falls back to GDI, so null here means a second try that
  // needs no drawing surface.
  if (!device->GDIPlus)
    device->StartGDIPlusCodecs(Settings.GDIPlusPath.empty() ? u"gdiplus.dll" : Settings.GDIPlusPath);
  if (!device->GDIPlus) return false;
  platform::TMemoryStream out;
  bool ok = false;
  if (G4) {
    ok = device->EncodeMonochromeTIFF(BMP, out);
  } else {
    platform::gdiplus::CLSID tiff;
    ok = device->GDIPlus->GetEncoderClsid(u"image/tiff", tiff) && device->EncodeImageStream(BMP, out, tiff);
  }
  if (ok) Stream.WriteBuffer(out.Memory(), out.Size());
  return ok;
}

}  // namespace

bool SaveBitmapAsTIFF(platform::TBitmap& Bitmap, platform::TStream& Stream, const TGDIPlusSettings& Settings,
                      double DPI) {
  platform::TCanvasLock lock(Bitmap.Canvas());
  platform::TMemoryStream bmp;
  BitmapAsBMP(Bitmap, DPI, bmp);
  return EncodeThroughDevice(Bitmap, bmp, Stream, Settings, false);
}

bool SaveBitmapAsG4TIFF(platform::TBitmap& Bitmap, platform::TStream& Stream, const TGDIPlusSettings& Settings,
                        double DPI) {
  // With 128 a pixel of 100, 120 and 150 sums to 370, under 3 * 128 = 384, and turns black; 0
  // skips the pass.
  const int32_t t = std::clamp(Settings.MonoThreshold, 0, 255);
  if (t > 0 && Bitmap.PixelFormat() == platform::TPixelFormat::pf24bit)
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
      uint8_t* p = Bitmap.ScanLine(y);
      for (int32_t x = 0; x < Bitmap.Width(); ++x, p += 3)
        if (p[0] + p[1] + p[2] < 3 * t) p[0] = p[1] = p[2] = 0;
    }
  platform::TCanvasLock lock(Bitmap.Canvas());
  platform::TMemoryStream bmp;
  BitmapAsBMP(Bitmap, DPI, bmp);
  return EncodeThroughDevice(Bitmap, bmp, Stream, Settings, true);
}

}  // namespace engine
