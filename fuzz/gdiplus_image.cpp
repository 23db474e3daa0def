// The GDI+ stand-in's image loading: every format it recognises (its own GIF reader and the libpng,
// libjpeg and libtiff wrappers), each page decoded, then drawn into a small target as the renderer
// draws images: shrunk with averaging (upright, and turned through a half-opacity colour matrix)
// and at its own size.
#include <cstdint>

#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/GdiPlus.h"

namespace {

namespace gp = platform::gdiplus;

void DrawShrunk(gp::GpImage* Image, gp::GpGraphics* G, const gp::GpImageAttributes* HalfOpacity) {
  gp::REAL w = 0, h = 0;
  if (gp::GdipGetImageDimension(Image, &w, &h) != gp::Ok) return;
  gp::GdipGraphicsClear(G, 0xFFFFFFFF);
  const gp::GpPointF upright[3] = {{1, 1}, {31, 1}, {1, 21}};
  gp::GdipDrawImagePointsRect(G, Image, upright, 3, 0, 0, w, h, gp::UnitPixel, nullptr, nullptr, nullptr);
  const gp::GpPointF turned[3] = {{40, 2}, {46, 40}, {3, 8}};
  gp::GdipDrawImagePointsRect(G, Image, turned, 3, w / 4, h / 4, w / 2, h / 2, gp::UnitPixel, HalfOpacity, nullptr,
                              nullptr);
  gp::GdipDrawImageI(G, Image, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  gp::GpBitmap* target = nullptr;
  gp::GpGraphics* g = nullptr;
  gp::GpImageAttributes* half = nullptr;
  if (gp::GdipCreateBitmapFromScan0(48, 48, 0, gp::PixelFormat32bppPARGB, nullptr, &target) == gp::Ok &&
      gp::GdipGetImageGraphicsContext(target, &g) == gp::Ok) {
    gp::GdipSetInterpolationMode(g, gp::InterpolationModeHighQuality);
    gp::ColorMatrix cm{};
    for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
    cm.m[3][3] = 0.5f;
    if (gp::GdipCreateImageAttributes(&half) == gp::Ok)
      gp::GdipSetImageAttributesColorMatrix(half, gp::ColorAdjustTypeBitmap, 1, &cm, nullptr,
                                            gp::ColorMatrixFlagsDefault);
  }
  uint32_t frames = 0;
  gp::GdipImageGetFrameCount(image, &gp::FrameDimensionPage, &frames);
  for (uint32_t i = 0; i < frames && i < 4; ++i) {
    gp::GdipImageSelectActiveFrame(image, &gp::FrameDimensionPage, i);
    platform::TBitmap b;
    gp::GdipGetImageTBitmap(image, &b);
    if (g != nullptr) DrawShrunk(image, g, half);
  }
  if (half != nullptr) gp::GdipDisposeImageAttributes(half);
  if (g != nullptr) gp::GdipDeleteGraphics(g);
  if (target != nullptr) gp::GdipDisposeImage(target);
  gp::GdipDisposeImage(image);
  return 0;
}
