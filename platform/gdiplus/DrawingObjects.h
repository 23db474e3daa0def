// The drawing stand-in's objects and what its units share: Drawing.cpp draws (graphics, clipping,
// paths, matrices, driver strings), DrawingBrushes.cpp makes brushes and pens and sets them as
// cairo's source, DrawingImages.cpp holds image attributes, pixel surfaces and image drawing.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/Started.h"
#include "platform/graphics/PixelSampling.h"

namespace platform::gdiplus {

inline constexpr double kCoordinateLimit = gdi::kCairoCoordinateLimit;

struct TPathData {
  std::vector<GpPointF> Points;
  std::vector<BYTE> Types;
  GpFillMode Mode = FillModeAlternate;
};

inline void Check(cairo_status_t Status) {
  if (Status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
}

// A then B, points as rows: p (A B) = (p A) B.
inline void Multiply(const double (&A)[6], const double (&B)[6], double (&R)[6]) {
  const double r[6] = {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3],        A[2] * B[0] + A[3] * B[2],
                       A[2] * B[1] + A[3] * B[3], A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
  std::copy(r, r + 6, R);
}

inline bool Invert(const double (&M)[6], double (&R)[6]) {
  const double det = M[0] * M[3] - M[1] * M[2];
  if (!std::isfinite(det) || det == 0) return false;
  const double a = M[3] / det, b = -M[1] / det, c = -M[2] / det, d = M[0] / det;
  const double r[6] = {a, b, c, d, -(M[4] * a + M[5] * c), -(M[4] * b + M[5] * d)};
  for (double v : r)
    if (!std::isfinite(v)) return false;
  std::copy(r, r + 6, R);
  return true;
}

using platform::RowsOf;

inline TPixelRows RowsOf(const GpImage::TFrame& F) {
  if (!F.Caller.First) return RowsOf(F.Bitmap);
  TPixelRows r;
  r.First = F.Caller.First;
  r.Stride = F.Caller.Stride;
  r.Width = F.Caller.Width;
  r.Height = F.Caller.Height;
  r.Format = F.Caller.Format;
  return r;
}

// The source rectangle of the frame as a premultiplied cairo surface of OutW x OutH pixels (see
// DrawingImages.cpp).
cairo_surface_t* SourceSurface(const TPixelRows& B, bool Premultiplied, int32_t X, int32_t Y, int32_t SrcW,
                               int32_t SrcH, int32_t OutW, int32_t OutH, const GpImageAttributes* Attributes);
cairo_surface_t* BorrowedSurface(const TPixelRows& B, int32_t X, int32_t Y, int32_t W, int32_t H);
// A new reference to a surface over the whole frame's pixels, made once and shared by the brushes
// drawing from them; nil for pixels cairo cannot draw as they are.
cairo_surface_t* LendPixels(GpImage::TFrame& F);
// The frame's pixels are about to change or go: brushes still drawing from them take them over (the
// frame keeping a copy when Keep), and the frame stops lending.
void TakeBackPixels(GpImage::TFrame& F, bool Keep);

class GpPath {
 public:
  TPathData Data;
  bool StartFigure = true;
};

// A brush: a solid colour, a gradient (GDI+'s line brush or this stand-in's shading brush) or a
// texture. Transform maps the brush's own space to the graphics' pixels.
class GpBrush {
 public:
  enum TKind : uint8_t { Solid, Line, Axial, Radial, Texture };
  ARGB Color = 0;
  TKind Kind = Solid;
  double Coords[6] = {0, 0, 0, 0, 0, 0};
  bool ExtendStart = false, ExtendEnd = false;
  std::vector<ARGB> Colors;
  std::vector<double> Positions;
  double Transform[6] = {1, 0, 0, 1, 0, 0};
  std::shared_ptr<cairo_surface_t> Surface;  // the texture, premultiplied
  GpWrapMode Wrap = WrapModeTile;
};

class GpPen {
 public:
  ARGB Color = 0;
  std::shared_ptr<const GpBrush> Brush;  // paints instead of Color when set
  REAL Width = 1;
  std::vector<REAL> Dashes;
  REAL DashOffset = 0;
  GpLineJoin Join = LineJoinMiter;
  GpLineCap StartCap = LineCapFlat;
  GpLineCap EndCap = LineCapFlat;
  GpDashCap DashCap = DashCapFlat;
  REAL MiterLimit = 10;
};

// A clip: unlimited, or the intersection of paths. Snapshots share the paths they hold.
class GpRegion {
 public:
  bool Infinite = true;
  std::vector<std::shared_ptr<const TPathData>> Parts;
};

class GpImageAttributes {
 public:
  bool KeyEnabled = false;
  ARGB KeyLow = 0, KeyHigh = 0;
  bool MatrixEnabled = false;
  ColorMatrix Matrix{};
};

// A GDI font of its own in a memory DC of its own, so that it outlives the DC it was made from.
class GpFont {
 public:
  gdi::HFONT Font = 0;
  gdi::HDC Dc = 0;
  gdi::HGDIOBJ Old = 0;
  REAL Size = 0;  // em in pixels

  ~GpFont() {
    if (Dc != 0) {
      gdi::SelectObject(Dc, Old);
      gdi::DeleteDC(Dc);
    }
    if (Font != 0) gdi::DeleteObject(Font);
  }
};

class GpGraphics {
 public:
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  bool BottomUp = false;
  int32_t Height = 0;
  SmoothingMode Smoothing = SmoothingModeNone;
  InterpolationMode Interpolation = InterpolationModeBilinear;
  PixelOffsetMode PixelOffset = PixelOffsetModeNone;
  CompositingMode Compositing = CompositingModeSourceOver;
  GpUnit PageUnit = UnitDisplay;
  GpRegion Clip;
  // The clip of the DC the graphics was made from, in surface pixels: GDI+ never draws outside it,
  // whatever its own clip becomes.
  bool DeviceClipped = false;
  int32_t DeviceClip[4] = {0, 0, 0, 0};  // left, top, right, bottom

  ~GpGraphics() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
  }
  // Device pixels to cairo: rows of a bottom-up DIB run upwards in memory, and without a half-pixel
  // offset GDI+ puts pixel centres on integer coordinates.
  void SetDeviceMatrix(double Dx = 0, double Dy = 0) const {
    const bool centred = PixelOffset == PixelOffsetModeHalf || PixelOffset == PixelOffsetModeHighQuality;
    const double o = centred ? 0 : 0.5;
    cairo_matrix_t m;
    if (BottomUp)
      cairo_matrix_init(&m, 1, 0, 0, -1, o + Dx, Height - o - Dy);
    else
      cairo_matrix_init(&m, 1, 0, 0, 1, o + Dx, o + Dy);
    cairo_set_matrix(Cr, &m);
  }
  void ApplyModes() const {
    const bool smooth = Smoothing == SmoothingModeAntiAlias || Smoothing == SmoothingModeHighQuality;
    cairo_set_antialias(Cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(Cr, Compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    SetDeviceMatrix();
  }
};

template <typename T>
GpStatus Guard(const T* Object) {
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  return Object ? Ok : InvalidParameter;
}

inline bool Finite(double V) { return std::isfinite(V); }
inline double Clamp(double V) { return std::clamp(V, -kCoordinateLimit, kCoordinateLimit); }

inline void SetSource(cairo_t* Cr, ARGB C) {
  cairo_set_source_rgba(Cr, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                        (C >> 24) / 255.0);
}

// The six numbers of a live matrix; false for a handle that is not one.
bool MatrixValues(const GpMatrix* Handle, double (&M)[6]);
// Sets the brush as cairo's source; false when it paints nothing (a gradient of no length).
bool SetBrushSource(cairo_t* Cr, const GpBrush& B);

}  // namespace platform::gdiplus
