// The GDI+ stand-in's image loading: every format it recognises (its own GIF reader and the libpng,
// libjpeg and libtiff wrappers), each page decoded.
#include <cstdint>

#include "platform/gdiplus/GdiPlus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gp = platform::gdiplus;
  platform::GraphicLimits().MaxPixels = 1 << 20;
  static const uintptr_t token = [] {
    uintptr_t t = 0;
    gp::GdiplusStartupInput input;
    gp::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  m.SetPosition(0);
  gp::GpImage* image = nullptr;
  if (gp::GdipLoadImageFromStream(&m, &image) != gp::Ok) return 0;
  uint32_t frames = 0;
  gp::GdipImageGetFrameCount(image, &gp::FrameDimensionPage, &frames);
  for (uint32_t i = 0; i < frames && i < 4; ++i) {
    gp::GdipImageSelectActiveFrame(image, &gp::FrameDimensionPage, i);
    platform::TBitmap b;
    gp::GdipGetImageTBitmap(image, &b);
  }
  gp::GdipDisposeImage(image);
  return 0;
}
