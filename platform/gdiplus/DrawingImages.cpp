// Images of the drawing stand-in: pixels lent to brushes, image attributes, the surfaces cairo draws
// images from, and images drawn on parallelograms.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdiplus/CoverageMask.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/DrawingObjects.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

namespace {

// A lent surface holds a bitmap of its own, empty until the frame's pixels move into it.
const cairo_user_data_key_t kLentPixels{};

}  // namespace

// A new reference to a surface over the whole frame's pixels, made once and shared by the brushes
// drawing from them; nil for pixels cairo cannot draw as they are.
cairo_surface_t* LendPixels(GpImage::TFrame& F) {
  if (!(F.Premultiplied || F.Opaque)) return nullptr;
  if (!F.Lent.Surface) {
    cairo_surface_t* s = BorrowedSurface(RowsOf(F.Bitmap), 0, 0, F.Bitmap.Width(), F.Bitmap.Height());
    if (!s) return nullptr;
    std::shared_ptr<cairo_surface_t> held(s, cairo_surface_destroy);
    auto box = std::make_unique<TBitmap>();
    const cairo_status_t status =
        cairo_surface_set_user_data(s, &kLentPixels, box.get(), [](void* Box) { delete static_cast<TBitmap*>(Box); });
    Check(status);
    if (status != CAIRO_STATUS_SUCCESS) return nullptr;
    box.release();
    F.Lent.Surface = std::move(held);
  }
  return cairo_surface_reference(F.Lent.Surface.get());
}

// The frame's pixels are about to change or go: brushes still drawing from them take them over (the
// frame keeping a copy when Keep), and the frame stops lending.
void TakeBackPixels(GpImage::TFrame& F, bool Keep) {
  cairo_surface_t* s = F.Lent.Surface.get();
  if (!s) return;
  if (cairo_surface_get_reference_count(s) > 1) {
    auto* box = static_cast<TBitmap*>(cairo_surface_get_user_data(s, &kLentPixels));
    // A moved bitmap keeps its rows where they are, where the surface reads them.
    if (Keep) {
      TBitmap copy(F.Bitmap);
      *box = std::move(F.Bitmap);
      F.Bitmap = std::move(copy);
    } else {
      *box = std::move(F.Bitmap);
    }
  }
  F.Lent.Surface.reset();
}

GpImage::~GpImage() {
  for (TFrame& f : Frames) TakeBackPixels(f, false);
}

// ------------------------------------------------------------------ images

GpStatus GdipCreateImageAttributes(GpImageAttributes** Attributes) {
  if (GpStatus s = Guard(Attributes)) return s;
  *Attributes = new GpImageAttributes();
  return Ok;
}

GpStatus GdipDisposeImageAttributes(GpImageAttributes* Attributes) {
  if (GpStatus s = Guard(Attributes)) return s;
  delete Attributes;
  return Ok;
}

GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* Attributes, ColorAdjustType, BOOL Enable, ARGB Low,
                                         ARGB High) {
  if (GpStatus s = Guard(Attributes)) return s;
  Attributes->KeyEnabled = Enable != 0;
  Attributes->KeyLow = Low;
  Attributes->KeyHigh = High;
  return Ok;
}

GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* Attributes, ColorAdjustType, BOOL Enable,
                                           const ColorMatrix* Matrix, const ColorMatrix*, ColorMatrixFlags) {
  if (GpStatus s = Guard(Attributes)) return s;
  if (Enable && !Matrix) return InvalidParameter;
  Attributes->MatrixEnabled = Enable != 0;
  if (Matrix) Attributes->Matrix = *Matrix;
  return Ok;
}

GpStatus GdipGetImageDimension(GpImage* Image, REAL* Width, REAL* Height) {
  if (GpStatus s = Guard(Image)) return s;
  auto* f = ActiveFrame(Image);
  if (!f || !Width || !Height) return InvalidParameter;
  *Width = REAL(f->Bitmap.Width());
  *Height = REAL(f->Bitmap.Height());
  return Ok;
}

namespace {

bool InKey(uint8_t V, ARGB Low, ARGB High, int Shift) {
  return V >= ((Low >> Shift) & 0xFF) && V <= ((High >> Shift) & 0xFF);
}

// What the image attributes do to one pixel: colour-keyed pixels become transparent, then the colour
// matrix (rows as GDI+ takes them: the colour is a row vector r, g, b, a, 1 times the matrix) applies.
class TPixelRule : public TPixelChange {
 public:
  explicit TPixelRule(const GpImageAttributes* Attributes) : a_(Attributes) {
    keyed_ = a_ && a_->KeyEnabled;
    matrix_ = a_ && a_->MatrixEnabled && !AlphaOnly(a_->Matrix);
  }
  // A matrix that only scales alpha is painted with cairo's own alpha instead, without a pass here.
  static bool AlphaOnly(const ColorMatrix& M) {
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        if (!(i == 3 && j == 3) && M.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    return true;
  }
  bool Identity() const { return !keyed_ && !matrix_; }
  void Apply(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A) const override {
    if (keyed_ && InKey(R, a_->KeyLow, a_->KeyHigh, 16) && InKey(G, a_->KeyLow, a_->KeyHigh, 8) &&
        InKey(B, a_->KeyLow, a_->KeyHigh, 0))
      A = 0;
    if (!matrix_) return;
    const float v[5] = {R / 255.0f, G / 255.0f, B / 255.0f, A / 255.0f, 1.0f};
    uint8_t* out[4] = {&R, &G, &B, &A};
    for (int j = 0; j < 4; ++j) {
      float x = 0;
      for (int i = 0; i < 5; ++i) x += v[i] * a_->Matrix.m[i][j];
      *out[j] = uint8_t(std::lround(std::clamp(std::isfinite(x) ? x : 0.0f, 0.0f, 1.0f) * 255));
    }
  }

 private:
  const GpImageAttributes* a_;
  bool keyed_ = false, matrix_ = false;
};

// The constant alpha an alpha-only colour matrix paints with; 1 without one.
double MatrixAlpha(const GpImageAttributes* Attributes) {
  if (!Attributes || !Attributes->MatrixEnabled || !TPixelRule::AlphaOnly(Attributes->Matrix)) return 1;
  const double a = Attributes->Matrix.m[3][3];
  return std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1;
}

}  // namespace

// The source rectangle of a 32-bit premultiplied (or opaque) bitmap as a cairo surface over the
// bitmap's own pixels, which must outlive it; nil where cairo cannot take the rows as they are.
cairo_surface_t* BorrowedSurface(const TPixelRows& B, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (B.Format != TPixelFormat::pf32bit || W <= 0 || H <= 0 || W > gdi::kCairoSurfaceSide || H > gdi::kCairoSurfaceSide)
    return nullptr;
  // Rows stored bottom-up, or further apart than an int says, are no surface cairo takes.
  if (B.Stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, W) || B.Stride > INT32_MAX) return nullptr;
  const int stride = int(B.Stride);
  auto* first = const_cast<uint8_t*>(B.Row(Y)) + size_t(X) * 4;
  cairo_surface_t* s = cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, W, H, stride);
  Check(cairo_surface_status(s));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// The source rectangle of the frame as a premultiplied cairo surface of OutW x OutH pixels (at most the
// rectangle's size): each surface pixel is the mean of the source pixels that fall on it, so an image
// drawn smaller than it is keeps the share of every pixel instead of a sample of them.
cairo_surface_t* SourceSurface(const TPixelRows& B, bool Premultiplied, int32_t X, int32_t Y, int32_t SrcW,
                               int32_t SrcH, int32_t OutW, int32_t OutH, const GpImageAttributes* Attributes) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, OutW, OutH);
  Check(cairo_surface_status(s));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  const TPixelRule rule(Attributes);
  SamplePixels(B, Premultiplied, X, Y, SrcW, SrcH, OutW, OutH, rule.Identity() ? nullptr : &rule,
               cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
  cairo_surface_mark_dirty(s);
  return s;
}

namespace {

// The modes GDI+ documents as prefiltering when an image shrinks.
bool Averages(InterpolationMode M) {
  return M == InterpolationModeHighQuality || M == InterpolationModeHighQualityBilinear ||
         M == InterpolationModeHighQualityBicubic;
}

cairo_filter_t Filter(InterpolationMode M) {
  switch (M) {
    case InterpolationModeNearestNeighbor:
      return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBicubic:
      return CAIRO_FILTER_GOOD;
    default:
      return CAIRO_FILTER_BILINEAR;
  }
}

// Draws the source rectangle of the image's active frame onto the parallelogram whose top-left,
// top-right and bottom-left corners are P[0], P[1] and P[2].
GpStatus DrawImageOn(GpGraphics* G, GpImage* Image, const GpPointF* P, double SrcX, double SrcY, double SrcW,
                     double SrcH, const GpImageAttributes* Attributes) {
  if (GpStatus s = Guard(G)) return s;
  auto* f = ActiveFrameAsGiven(Image);
  if (!f || !P) return InvalidParameter;
  const TPixelRows bmp = RowsOf(*f);
  if (!Finite(SrcX) || !Finite(SrcY) || !Finite(SrcW) || !Finite(SrcH)) return InvalidParameter;
  const int32_t x0 = int32_t(std::clamp(std::floor(SrcX), 0.0, double(bmp.Width)));
  const int32_t y0 = int32_t(std::clamp(std::floor(SrcY), 0.0, double(bmp.Height)));
  const int32_t x1 = int32_t(std::clamp(std::ceil(SrcX + SrcW), 0.0, double(bmp.Width)));
  const int32_t y1 = int32_t(std::clamp(std::ceil(SrcY + SrcH), 0.0, double(bmp.Height)));
  if (x1 <= x0 || y1 <= y0 || SrcW <= 0 || SrcH <= 0) return Ok;
  for (int i = 0; i < 3; ++i)
    if (!Finite(P[i].X) || !Finite(P[i].Y) || std::fabs(P[i].X) > kCoordinateLimit ||
        std::fabs(P[i].Y) > kCoordinateLimit)
      return Ok;  // nothing sensible to draw: a parallelogram outside the coordinate range
  const double xx = (P[1].X - P[0].X) / SrcW, yx = (P[1].Y - P[0].Y) / SrcW;
  const double xy = (P[2].X - P[0].X) / SrcH, yy = (P[2].Y - P[0].Y) / SrcH;
  const double det = xx * yy - xy * yx;
  if (!Finite(det) || std::fabs(det) < 1e-12) return Ok;  // a flat parallelogram covers no pixel
  cairo_t* cr = G->Cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_t place;
  cairo_matrix_init(&place, xx, yx, xy, yy, P[0].X - (SrcX - x0) * xx - (SrcY - y0) * xy,
                    P[0].Y - (SrcX - x0) * yx - (SrcY - y0) * yy);
  cairo_matrix_multiply(&m, &place, &m);
  // The surface shrinks to the pixels the image covers along each of its axes when the mode
  // averages, and always to what a cairo surface can hold.
  const int32_t srcW = x1 - x0, srcH = y1 - y0;
  int32_t outW = srcW, outH = srcH;
  if (Averages(G->Interpolation)) {
    outW = CoveredPixels(srcW, srcW * std::hypot(m.xx, m.yx));
    outH = CoveredPixels(srcH, srcH * std::hypot(m.xy, m.yy));
  }
  outW = std::min(outW, gdi::kCairoSurfaceSide);
  outH = std::min(outH, gdi::kCairoSurfaceSide);
  // Pixels cairo can draw as they are are drawn from the frame itself: a page-sized image costs no
  // second page of memory.
  const bool premultiplied = f->Premultiplied || f->Opaque;
  cairo_surface_t* src = premultiplied && outW == srcW && outH == srcH && TPixelRule(Attributes).Identity()
                             ? BorrowedSurface(bmp, x0, y0, srcW, srcH)
                             : nullptr;
  if (!src) src = SourceSurface(bmp, premultiplied, x0, y0, srcW, srcH, outW, outH, Attributes);
  if (!src) return OutOfMemory;
  cairo_save(cr);
  cairo_set_matrix(cr, &m);
  cairo_set_source_surface(cr, src, 0, 0);
  if (outW != srcW || outH != srcH) {
    cairo_matrix_t reduced;  // source pixels to surface pixels
    cairo_matrix_init_scale(&reduced, double(outW) / srcW, double(outH) / srcH);
    cairo_pattern_set_matrix(cairo_get_source(cr), &reduced);
  }
  cairo_pattern_set_filter(cairo_get_source(cr), Filter(G->Interpolation));
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_new_path(cr);
  cairo_rectangle(cr, SrcX - x0, SrcY - y0, SrcW, SrcH);
  const double alpha = MatrixAlpha(Attributes);
  if (alpha < 1) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
  } else {
    cairo_fill(cr);
  }
  cairo_restore(cr);
  cairo_surface_destroy(src);
  return Ok;
}

GpStatus DrawImageWhole(GpGraphics* G, GpImage* Image, const GpPointF* P) {
  auto* f = ActiveFrameAsGiven(Image);
  if (!f) return GdiplusStarted() ? InvalidParameter : GdiplusNotInitialized;
  return DrawImageOn(G, Image, P, 0, 0, f->Width(), f->Height(), nullptr);
}

}  // namespace

GpStatus GdipDrawImagePoints(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, INT Count) {
  if (Count != 3) return GdiplusStarted() ? InvalidParameter : GdiplusNotInitialized;
  return DrawImageWhole(Graphics, Image, Points);
}

GpStatus GdipDrawImagePointsRect(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, INT Count, REAL SrcX,
                                 REAL SrcY, REAL SrcWidth, REAL SrcHeight, GpUnit SrcUnit,
                                 const GpImageAttributes* Attributes, DrawImageAbort, void*) {
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (Count != 3 || SrcUnit != UnitPixel) return InvalidParameter;
  return DrawImageOn(Graphics, Image, Points, SrcX, SrcY, SrcWidth, SrcHeight, Attributes);
}

GpStatus GdipDrawImageRect(GpGraphics* Graphics, GpImage* Image, REAL X, REAL Y, REAL Width, REAL Height) {
  const GpPointF p[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
  return DrawImageWhole(Graphics, Image, p);
}

GpStatus GdipDrawImageI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y) {
  auto* f = ActiveFrameAsGiven(Image);
  if (!f) return GdiplusStarted() ? InvalidParameter : GdiplusNotInitialized;
  return GdipDrawImageRect(Graphics, Image, REAL(X), REAL(Y), REAL(f->Width()), REAL(f->Height()));
}

GpStatus GdipDrawImageRectI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y, INT Width, INT Height) {
  return GdipDrawImageRect(Graphics, Image, REAL(X), REAL(Y), REAL(Width), REAL(Height));
}

GpStatus GdipDrawImagePointRectI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y, INT SrcX, INT SrcY, INT SrcWidth,
                                 INT SrcHeight, GpUnit SrcUnit) {
  const GpPointF p[3] = {{REAL(X), REAL(Y)}, {REAL(X + SrcWidth), REAL(Y)}, {REAL(X), REAL(Y + SrcHeight)}};
  return GdipDrawImagePointsRect(Graphics, Image, p, 3, REAL(SrcX), REAL(SrcY), REAL(SrcWidth), REAL(SrcHeight),
                                 SrcUnit, nullptr, nullptr, nullptr);
}

}  // namespace platform::gdiplus
