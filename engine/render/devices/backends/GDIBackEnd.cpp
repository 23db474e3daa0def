#include "engine/render/devices/backends/GDIBackEnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/devices/backends/ImageData.h"
#include "platform/gdi/drawing/Blits.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Paths.h"
#include "platform/gdi/metafiles/MetafileDC.h"
#include "platform/graphics/Graphics.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

// GDI takes integers, rounded half to even; values beyond its range are refused by the DC.
int32_t GdiCoordinate(double V) {
  if (!std::isfinite(V)) return gdi::kGdiCoordinateLimit + 1;
  return int32_t(std::nearbyint(std::clamp(V, -2.0 * gdi::kGdiCoordinateLimit, 2.0 * gdi::kGdiCoordinateLimit)));
}

// A 24-bit picture as 32-bit rows of B, G, R and alpha 255.
std::unique_ptr<platform::TBitmap> Opaque32(const platform::TBitmap& Rows) {
  auto bitmap = std::make_unique<platform::TBitmap>();
  bitmap->Recreate(Rows.Width(), Rows.Height(), platform::TPixelFormat::pf32bit, 0xFF);
  for (int32_t y = 0; y < Rows.Height(); ++y) {
    const uint8_t* from = Rows.ScanLine(y);
    uint8_t* to = bitmap->ScanLine(y);
    for (int32_t x = 0; x < Rows.Width(); ++x) std::memcpy(to + size_t(x) * 4, from + size_t(x) * 3, 3);
  }
  return bitmap;
}

// The encoded picture the image decoder hands over (BMP, JPEG or PNG) as 32-bit rows of B, G, R and
// straight alpha; nil for other data or data that does not read.
std::unique_ptr<platform::TBitmap> DecodePicture(platform::TStream& Data) {
  std::unique_ptr<platform::TBitmap> bitmap;
  try {
    bitmap = DecodeImageData(Data, true);
  } catch (const platform::EGraphicLimit&) {
    return nullptr;
  }
  if (!bitmap || bitmap->Empty()) return nullptr;
  // Only a PNG's fourth byte is alpha: a 32-bit BMP's is not read.
  uint8_t first = 0;
  Data.Read(&first, 1);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (first != 0x89 || bitmap->PixelFormat() != platform::TPixelFormat::pf32bit) {
    bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
    return Opaque32(*bitmap);
  }
  return bitmap;
}

}  // namespace

void TPDFGDIBackEnd::NewPath(const TPDFPaintState&) { gdi::BeginPath(H.CanvasDC()); }

void TPDFGDIBackEnd::MoveTo(double X, double Y) {
  gdi::MoveToEx(H.CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y), nullptr);
}

void TPDFGDIBackEnd::LineTo(double X, double Y, TPDFPathState&) {
  gdi::LineTo(H.CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y));
}

void TPDFGDIBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState&) {
  const gdi::POINT p[3] = {{GdiCoordinate(X1), GdiCoordinate(Y1)},
                           {GdiCoordinate(X2), GdiCoordinate(Y2)},
                           {GdiCoordinate(X3), GdiCoordinate(Y3)}};
  gdi::PolyBezierTo(H.CanvasDC(), p, 3);
}

void TPDFGDIBackEnd::ClosePath() { gdi::CloseFigure(H.CanvasDC()); }

void TPDFGDIBackEnd::Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
  const gdi::HDC dc = H.CanvasDC();
  gdi::EndPath(dc);
  const gdi::HGDIOBJ brush = gdi::CreateSolidBrush(uint32_t(S.FillColor));
  const gdi::HGDIOBJ pen = gdi::CreatePen(gdi::PS_SOLID, int32_t(std::nearbyint(std::clamp(S.LineWidth, 0.0, 1e6))),
                                          uint32_t(S.StrokeColor));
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
  P.ClipPending = false;
}

void TPDFGDIBackEnd::SetFillRule(uint8_t Rule) {
  if (Rule == 1 || Rule == 2) gdi::SetPolyFillMode(H.CanvasDC(), Rule == 1 ? gdi::WINDING : gdi::ALTERNATE);
}

void TPDFGDIBackEnd::EndPath(const TPDFPaintState&, TPDFPathState&) { gdi::AbortPath(H.CanvasDC()); }

void TPDFGDIBackEnd::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  const auto round = [](double V) { return int32_t(std::nearbyint(std::clamp(V, -1e9, 1e9))); };
  if (!T.Canvas) {
    // A recording DC takes the bitmap's rows as a DIB.
    const gdi::HDC dc = H.CanvasDC();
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
  platform::TCanvasLock lock(*T.Canvas);
  T.Canvas->CopyRect({round(X), round(Y), round(X + Width), round(Y + Height)}, Bitmap.Canvas(),
                     {0, 0, Bitmap.Width(), Bitmap.Height()});
}

void TPDFGDIBackEnd::DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                                   const TPDFPaintState&) {
  if (T.Canvas || !gdi::IsRecordingDC(H.CanvasDC())) return;
  if (std::unique_ptr<platform::TBitmap> picture = DecodePicture(Data)) RecordPicture(*picture, A, B, C, Dv, E, F);
}

bool TPDFGDIBackEnd::DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E,
                                     double F, const TPDFPaintState&) {
  // A recording DC takes the decoded pixels themselves, not their BMP encoding read back, and no more
  // of them than the picture covers; a canvas takes neither.
  if (T.Canvas || !gdi::IsRecordingDC(H.CanvasDC())) return false;
  if (!Bitmap.Empty()) RecordPicture(Bitmap, A, B, C, Dv, E, F);
  return true;
}

void TPDFGDIBackEnd::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                         double Dv, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                         uint32_t KeyHigh, const TPDFPaintState&) {
  if (T.Canvas || !gdi::IsRecordingDC(H.CanvasDC())) return;
  std::unique_ptr<platform::TBitmap> picture = DecodePicture(Data);
  if (!picture || picture->Width() != SourceWidth || picture->Height() != SourceHeight) return;
  // Colours inside the key's range on every channel (0x00RRGGBB) become transparent.
  const auto channel = [](uint32_t V, int K) { return uint8_t((V >> (8 * K)) & 0xFF); };
  for (int32_t y = 0; y < picture->Height(); ++y) {
    uint8_t* row = picture->ScanLine(y);
    for (int32_t x = 0; x < picture->Width(); ++x) {
      uint8_t* px = row + size_t(x) * 4;  // B, G, R
      bool keyed = true;
      for (int k = 0; k < 3; ++k) keyed = keyed && px[k] >= channel(KeyLow, k) && px[k] <= channel(KeyHigh, k);
      if (keyed) px[3] = 0;
    }
  }
  RecordPicture(*picture, A, B, C, Dv, E, F);
}

void TPDFGDIBackEnd::RecordPicture(const platform::TBitmap& Source, double A, double B, double C, double Dv, double E,
                                   double F) {
  const gdi::HDC dc = H.CanvasDC();
  if (!std::isfinite(A + B + C + Dv + E + F)) return;
  // A picture drawn on fewer device pixels than it has is recorded at those: the metafile holds no
  // more than its resolution shows (one picture drawn small many times held it whole each time).
  const int32_t across = DrawnPixels(Source.Width(), std::hypot(C - A, Dv - B));
  const int32_t down = DrawnPixels(Source.Height(), std::hypot(E - A, F - B));
  std::unique_ptr<platform::TBitmap> reduced;
  if (across < Source.Width() || down < Source.Height()) reduced = AveragedDown(Source, across, down);
  if (Source.PixelFormat() != platform::TPixelFormat::pf32bit) reduced = Opaque32(reduced ? *reduced : Source);
  const platform::TBitmap& Picture = reduced ? *reduced : Source;
  const int32_t w = Picture.Width(), h = Picture.Height();
  // The fourth corner, and the box of all four in whole device units.
  const double G = C + E - A, H = Dv + F - B;
  const double left = std::min({A, C, E, G}), right = std::max({A, C, E, G});
  const double top = std::min({B, Dv, F, H}), bottom = std::max({B, Dv, F, H});
  const int32_t x0 = GdiCoordinate(left), y0 = GdiCoordinate(top);
  const int32_t bw = GdiCoordinate(right) - x0, bh = GdiCoordinate(bottom) - y0;
  if (bw <= 0 || bh <= 0 || std::abs(x0) > gdi::kGdiCoordinateLimit || std::abs(y0) > gdi::kGdiCoordinateLimit ||
      bw > gdi::kGdiCoordinateLimit || bh > gdi::kGdiCoordinateLimit)
    return;
  platform::TBitmap placed;
  const bool upright = std::fabs(B - Dv) < 0.5 && std::fabs(A - E) < 0.5;
  if (upright) {
    // The picture at its own size, turned over where its corners are.
    const bool mirrorX = C < A, mirrorY = F < B;
    placed.SetPixelFormat(platform::TPixelFormat::pf32bit);
    placed.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* from = Picture.ScanLine(mirrorY ? h - 1 - y : y);
      uint8_t* to = placed.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) std::memcpy(to + size_t(x) * 4, from + size_t(mirrorX ? w - 1 - x : x) * 4, 4);
    }
  } else {
    // Turned or sheared: each pixel of the box takes the picture's pixel under it, nearest, and the
    // box outside the parallelogram stays transparent. A box past four million pixels is sampled
    // more coarsely and stretched.
    const double scale = std::min(1.0, std::sqrt(4e6 / (double(bw) * bh)));
    const int32_t sw = std::max(1, int32_t(bw * scale)), sh = std::max(1, int32_t(bh * scale));
    const double ux = C - A, uy = Dv - B, vx = E - A, vy = F - B, det = ux * vy - uy * vx;
    if (std::fabs(det) < 1e-9) return;
    placed.SetPixelFormat(platform::TPixelFormat::pf32bit);
    placed.SetSize(sw, sh);
    for (int32_t y = 0; y < sh; ++y) {
      uint8_t* to = placed.ScanLine(y);
      const double py = y0 + (y + 0.5) * bh / sh - B;
      for (int32_t x = 0; x < sw; ++x) {
        const double px = x0 + (x + 0.5) * bw / sw - A;
        const double u = (px * vy - py * vx) / det, v = (py * ux - px * uy) / det;
        uint8_t* out = to + size_t(x) * 4;
        if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) {
          std::memset(out, 0, 4);
          continue;
        }
        const int32_t sx = std::min(w - 1, int32_t(u * w)), sy = std::min(h - 1, int32_t(v * h));
        std::memcpy(out, Picture.ScanLine(sy) + size_t(sx) * 4, 4);
      }
    }
  }
  const int32_t pw = placed.Width(), ph = placed.Height();
  bool opaque = true;
  std::vector<uint8_t> bits(size_t(pw) * 4 * size_t(ph));
  T.PictureBytesMade += int64_t(bits.size());
  for (int32_t y = 0; y < ph; ++y) {
    // Rows bottom-up: readers of metafiles (libwmf among them) take no other order.
    const uint8_t* from = placed.ScanLine(ph - 1 - y);
    uint8_t* to = bits.data() + size_t(y) * size_t(pw) * 4;
    for (int32_t x = 0; x < pw; ++x, from += 4, to += 4) {
      // AlphaBlend takes colours multiplied by their alpha.
      const uint32_t a = from[3];
      opaque = opaque && a == 255;
      for (int k = 0; k < 3; ++k) to[k] = uint8_t((from[k] * a + 127) / 255);
      to[3] = uint8_t(a);
    }
  }
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = pw;
  info.bmiHeader.biHeight = ph;
  info.bmiHeader.biBitCount = 32;
  if (opaque) {
    // 24-bit rows, as every reader of metafiles (WMF ones too) takes them.
    const size_t stride = (size_t(pw) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rgb(stride * size_t(ph), 0);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x)
        std::memcpy(rgb.data() + size_t(y) * stride + size_t(x) * 3, bits.data() + (size_t(y) * size_t(pw) + x) * 4, 3);
    info.bmiHeader.biBitCount = 24;
    gdi::StretchDIBits(dc, x0, y0, bw, bh, 0, 0, pw, ph, rgb.data(), &info, gdi::DIB_RGB_COLORS, 0x00CC0020);
    return;
  }
  // Blend over, constant alpha 255, per-pixel alpha (AC_SRC_ALPHA).
  gdi::RecordAlphaBlend(dc, x0, y0, bw, bh, bits.data(), &info, 0x01FF0000u);
}

}  // namespace engine
