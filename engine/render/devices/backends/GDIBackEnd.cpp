#include "engine/render/devices/backends/GDIBackEnd.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Blits.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/MetafileDC.h"
#include "platform/gdi/Paths.h"
#include "platform/graphics/Graphics.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

// GDI takes integers, rounded half to even; values beyond its range are refused by the DC.
int32_t GdiCoordinate(double V) {
  if (!std::isfinite(V)) return gdi::kGdiCoordinateLimit + 1;
  return int32_t(std::nearbyint(std::clamp(V, -2.0 * gdi::kGdiCoordinateLimit, 2.0 * gdi::kGdiCoordinateLimit)));
}

}  // namespace

void TPDFGDIBackEnd::NewPath() { gdi::BeginPath(D.CanvasDC()); }

void TPDFGDIBackEnd::MoveTo(double X, double Y) {
  gdi::MoveToEx(D.CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y), nullptr);
}

void TPDFGDIBackEnd::LineTo(double X, double Y) { gdi::LineTo(D.CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y)); }

void TPDFGDIBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  const gdi::POINT p[3] = {{GdiCoordinate(X1), GdiCoordinate(Y1)},
                           {GdiCoordinate(X2), GdiCoordinate(Y2)},
                           {GdiCoordinate(X3), GdiCoordinate(Y3)}};
  gdi::PolyBezierTo(D.CanvasDC(), p, 3);
}

void TPDFGDIBackEnd::ClosePath() { gdi::CloseFigure(D.CanvasDC()); }

void TPDFGDIBackEnd::Paint(int Paint) {
  const gdi::HDC dc = D.CanvasDC();
  gdi::EndPath(dc);
  const gdi::HGDIOBJ brush = gdi::CreateSolidBrush(uint32_t(D.FillColor));
  const gdi::HGDIOBJ pen = gdi::CreatePen(gdi::PS_SOLID, int32_t(std::nearbyint(std::clamp(D.LineWidth, 0.0, 1e6))),
                                          uint32_t(D.StrokeColor));
  const gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush), oldPen = gdi::SelectObject(dc, pen);
  if (Paint == 1)
    gdi::FillPath(dc);
  else if (Paint == 2)
    gdi::StrokePath(dc);
  else
    gdi::StrokeAndFillPath(dc);
  gdi::SelectObject(dc, oldBrush ? oldBrush : gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(dc, oldPen ? oldPen : gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::DeleteObject(brush);
  gdi::DeleteObject(pen);
  D.ClipPending = false;
}

void TPDFGDIBackEnd::SetFillRule(uint8_t Rule) {
  if (Rule == 1 || Rule == 2) gdi::SetPolyFillMode(D.CanvasDC(), Rule == 1 ? gdi::WINDING : gdi::ALTERNATE);
}

void TPDFGDIBackEnd::EndPath() { gdi::AbortPath(D.CanvasDC()); }

void TPDFGDIBackEnd::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  const auto round = [](double V) { return int32_t(std::nearbyint(std::clamp(V, -1e9, 1e9))); };
  if (!D.Canvas) {
    // A recording DC takes the bitmap's rows as a DIB.
    const gdi::HDC dc = D.CanvasDC();
    if (!gdi::IsRecordingDC(dc) || Bitmap.Empty()) return;
    const int32_t bpp = Bitmap.BitsPerPixel();
    if (bpp != 24 && bpp != 32) Bitmap.SetPixelFormat(platform::TPixelFormat::pf32bit);
    const int32_t stride = Bitmap.RowBytes();
    std::string bits;
    bits.reserve(size_t(stride) * size_t(Bitmap.Height()));
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
      bits.append(reinterpret_cast<const char*>(Bitmap.ScanLine(y)), size_t(stride));
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = Bitmap.Width();
    info.bmiHeader.biHeight = -Bitmap.Height();  // rows top-down, as ScanLine gives them
    info.bmiHeader.biBitCount = uint16_t(Bitmap.BitsPerPixel());
    gdi::StretchDIBits(dc, round(X), round(Y), round(Width), round(Height), 0, 0, Bitmap.Width(), Bitmap.Height(),
                       bits.data(), &info, gdi::DIB_RGB_COLORS, 0x00CC0020);
    return;
  }
  platform::TCanvasLock lock(*D.Canvas);
  D.Canvas->CopyRect({round(X), round(Y), round(X + Width), round(Y + Height)}, Bitmap.Canvas(),
                     {0, 0, Bitmap.Width(), Bitmap.Height()});
}

}  // namespace engine
