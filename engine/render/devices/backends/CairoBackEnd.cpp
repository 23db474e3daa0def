// The cairo back end of the drawing device: the page is drawn in device pixels on an image surface
// over the target bitmap's own pixels, with cairo's transformation left at the identity except while
// an image is painted.
#include "engine/render/devices/backends/CairoBackEnd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/backends/ImageData.h"
#include "engine/render/devices/backends/LibraryPatternPaint.h"
#include "engine/render/paint/Pattern.h"
#include "engine/render/paint/Softmask.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelSampling.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

// cairo holds coordinates in 24.8 fixed point: beyond that range (or not a number) they would wrap.
double CairoCoordinate(double V) {
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
}

double Unit(double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 1.0; }

// A transformation cairo accepts: finite and invertible. cairo puts a context that is given any
// other into an error state for good, which would end the page's drawing.
bool Usable(const TPDFMatrix& M) {
  const double det = M.a * M.d - M.b * M.c;
  return std::isfinite(M.a) && std::isfinite(M.b) && std::isfinite(M.c) && std::isfinite(M.d) && std::isfinite(M.e) &&
         std::isfinite(M.f) && std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Encoded picture bytes as a bitmap whose rows sampling reads: BMP and JPEG as they read (palettes
// kept, any other form made 24-bit), PNG with its transparency; nil for anything else and for a PNG
// that does not read. BMP and JPEG data that do not read raise the decoders' exceptions.
std::unique_ptr<platform::TBitmap> CairoImageBitmap(platform::TStream& Data) {
  const TImageDataKind kind = ImageDataKind(Data);
  if (kind == TImageDataKind::PNG) return DecodeImageData(Data, true);
  if (kind != TImageDataKind::BMP && kind != TImageDataKind::JPEG) return nullptr;
  auto bitmap = std::make_unique<platform::TBitmap>();
  ReadBMPOrJPEG(Data, kind, *bitmap);
  const platform::TPixelFormat f = bitmap->PixelFormat();
  if (f != platform::TPixelFormat::pf1bit && f != platform::TPixelFormat::pf4bit &&
      f != platform::TPixelFormat::pf8bit && f != platform::TPixelFormat::pf24bit)
    bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  return bitmap;
}

}  // namespace
bool TPDFCairoBackEnd::Begin(gdi::HDC DC, const std::u16string& LibraryPath, bool ClearToWhite) {
  auto table = std::make_unique<TCairoDLL>();
  if (!table->Load(LibraryPath)) {
    Failure = "the cairo library could not be loaded";
    return false;
  }
  const gdi::TDcTarget target = gdi::DcTarget(DC);
  const std::string size = std::to_string(target.Width) + " x " + std::to_string(target.Height) + " pixels";
  if (target.Bits == nullptr || target.BitCount != 32 || target.BottomUp || target.Width <= 0 || target.Height <= 0) {
    Failure = "cairo draws on no bitmap of 32 bits, top-down, here (" + size + ")";
    return false;
  }
  cairo_surface_t* surface = table->cairo_image_surface_create_for_data(target.Bits, CAIRO_FORMAT_RGB24, target.Width,
                                                                        target.Height, target.Stride);
  const cairo_status_t status = table->cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    table->cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    Failure = "cairo cannot draw on a bitmap of " + size +
              (status == CAIRO_STATUS_INVALID_SIZE ? std::string(": it takes at most 32767 pixels a side")
                                                   : ": cairo status " + std::to_string(int(status)));
    return false;
  }
  T.Cairo = std::move(table);
  T.CairoSurface = surface;
  T.CairoContext = T.Cairo->cairo_create(surface);
  if (ClearToWhite) {
    T.Cairo->cairo_set_source_rgba(T.CairoContext, 1, 1, 1, 1);
    T.Cairo->cairo_paint(T.CairoContext);
  }
  return true;
}

TPDFCairoBackEnd::~TPDFCairoBackEnd() {
  if (!T.Cairo) return;
  for (const TKeptPicture& k : kept_) T.Cairo->cairo_surface_destroy(k.Surface);
  kept_.clear();
  if (pendingMask_) T.Cairo->cairo_surface_destroy(pendingMask_);
  H.DropCells();
  CairoClearMask();
  for (cairo_surface_t* mask : cairoMasks_) T.Cairo->cairo_surface_destroy(mask);
  cairoMasks_.clear();
  if (T.CairoContext) T.Cairo->cairo_destroy(T.CairoContext);
  if (T.CairoSurface) {
    // The pixels are the bitmap's: they must be complete before anyone reads them.
    T.Cairo->cairo_surface_flush(T.CairoSurface);
    T.Cairo->cairo_surface_destroy(T.CairoSurface);
  }
  T.CairoContext = nullptr;
  T.CairoSurface = nullptr;
  T.Cairo.reset();
}

template <typename F>
void TPDFCairoBackEnd::CairoPath(F&& Segment) {
  // A knockout group's shape is built beside the drawing.
  Segment(T.CairoContext);
  if (KnockoutActive) Segment(KnockoutMaskContext);
}

void TPDFCairoBackEnd::CairoSolidSource(int32_t Color, double Alpha) {
  const uint32_t c = uint32_t(Color);
  T.Cairo->cairo_set_source_rgba(T.CairoContext, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                 ((c >> 16) & 0xFF) / 255.0, Unit(Alpha));
}

void TPDFCairoBackEnd::CairoStrokeState(const TPDFPaintState& S) {
  cairo_t* c = T.CairoContext;
  // Pens draw at least one pixel wide, as on the other back ends.
  const double width = std::isfinite(S.LineWidth) ? std::clamp(S.LineWidth, 1.0, gdi::kCairoCoordinateLimit) : 1.0;
  T.Cairo->cairo_set_line_width(c, width);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  T.Cairo->cairo_set_line_cap(c, S.LineCap >= 0 && S.LineCap <= 2 ? caps[S.LineCap] : CAIRO_LINE_CAP_BUTT);
  T.Cairo->cairo_set_line_join(c, S.LineJoin >= 0 && S.LineJoin <= 2 ? joins[S.LineJoin] : CAIRO_LINE_JOIN_MITER);
  T.Cairo->cairo_set_miter_limit(c, std::isfinite(S.MiterLimit) && S.MiterLimit >= 1 ? S.MiterLimit : 10);
  // The pen dash counts in pen widths (at least a pixel) and carries the square caps' extra length,
  // which cairo's caps add by themselves.
  std::vector<double> dashes;
  double total = 0;
  const double capExtra = S.LineCap == 2 ? width : 0;
  for (size_t i = 0; i < S.PenDash.size(); ++i) {
    double d = double(S.PenDash[i]) * width + (i % 2 == 0 ? -capExtra : capExtra);
    d = std::isfinite(d) ? std::clamp(d, 0.0, gdi::kCairoCoordinateLimit) : 0;
    dashes.push_back(d);
    total += d;
  }
  // An all-zero dash is an error to cairo (one that would stop the context): it draws solid here.
  if (total > 0) {
    const double phase = std::isfinite(S.PenDashPhase) ? S.PenDashPhase * width : 0;
    T.Cairo->cairo_set_dash(c, dashes.data(), int(dashes.size()), phase);
  } else {
    T.Cairo->cairo_set_dash(c, nullptr, 0, 0);
  }
}

void TPDFCairoBackEnd::CairoKnockoutShape() {
  cairo_t* m = KnockoutMaskContext;
  T.Cairo->cairo_set_operator(m, CAIRO_OPERATOR_OVER);
  T.Cairo->cairo_set_source_rgba(m, 0, 0, 0, 1);
  T.Cairo->cairo_fill(m);
}

void TPDFCairoBackEnd::CairoKnockoutStep() {
  // The shape becomes opaque in the mask; the group's backdrop is put back under it on the target;
  // the mask is cleared again for the next shape.
  CairoKnockoutShape();
  CairoKnockoutPutBack();
}

void TPDFCairoBackEnd::CairoKnockoutPutBack() {
  if (!KnockoutActive) return;
  cairo_t* m = KnockoutMaskContext;
  T.Cairo->cairo_set_operator(T.CairoContext, CAIRO_OPERATOR_SOURCE);
  T.Cairo->cairo_set_source_surface(T.CairoContext, KnockoutBackdrop, 0, 0);
  T.Cairo->cairo_mask_surface(T.CairoContext, KnockoutMask, 0, 0);
  T.Cairo->cairo_set_source_rgba(m, 0, 0, 0, 0);
  T.Cairo->cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
  T.Cairo->cairo_paint(m);
}

template <typename F>
void TPDFCairoBackEnd::CairoMasked(F&& Paint, uint8_t Mode, const double* Box) {
  if (CairoSoftMask == nullptr) return Paint();
  cairo_t* c = T.CairoContext;
  // A group surface is as large as the clip: a small paint under a mask would otherwise cost a page
  // of pixels. The clip is cut to the paint's box for the group's life; the path is kept.
  const bool boxed = Box != nullptr;
  if (boxed) {
    cairo_path_t* path = T.Cairo->cairo_copy_path(c);
    T.Cairo->cairo_save(c);
    T.Cairo->cairo_new_path(c);
    T.Cairo->cairo_rectangle(c, Box[0], Box[1], Box[2] - Box[0], Box[3] - Box[1]);
    T.Cairo->cairo_clip(c);
    T.Cairo->cairo_append_path(c, path);
    T.Cairo->cairo_path_destroy(path);
  }
  T.Cairo->cairo_push_group(c);
  Paint();
  T.Cairo->cairo_pop_group_to_source(c);
  T.Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(Mode)));
  T.Cairo->cairo_mask_surface(c, CairoSoftMask, 0, 0);
  if (boxed) T.Cairo->cairo_restore(c);
}

void TPDFCairoBackEnd::PaintCairo(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
  cairo_t* c = T.CairoContext;
  if ((Paint & 1) && KnockoutActive) KnockoutDeferred ? CairoKnockoutShape() : CairoKnockoutStep();
  // The pixels the paint can touch: its fill and stroke, rounded out with a pixel to spare.
  double box[4] = {0, 0, 0, 0};
  bool boxed = CairoSoftMask != nullptr;
  if (boxed) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool any = false;
    auto add = [&](double a, double b, double c2, double d) {
      if (!(a < c2) || !(b < d)) return;
      box[0] = any ? std::min(box[0], a) : a, box[1] = any ? std::min(box[1], b) : b;
      box[2] = any ? std::max(box[2], c2) : c2, box[3] = any ? std::max(box[3], d) : d;
      any = true;
    };
    if (Paint & 1) {
      T.Cairo->cairo_fill_extents(c, &x1, &y1, &x2, &y2);
      add(x1, y1, x2, y2);
    }
    if (Paint & 2) {
      CairoStrokeState(S);
      T.Cairo->cairo_stroke_extents(c, &x1, &y1, &x2, &y2);
      add(x1, y1, x2, y2);
    }
    boxed = any && std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
    if (boxed) {
      box[0] = std::floor(box[0]) - 1, box[1] = std::floor(box[1]) - 1;
      box[2] = std::ceil(box[2]) + 1, box[3] = std::ceil(box[3]) + 1;
    }
  }
  CairoMasked([&] { PaintCairoSources(Paint, S, P.ClipPending); }, S.BlendMode, boxed ? box : nullptr);
  if (P.ClipPending) {
    T.Cairo->cairo_clip(c);
    P.ClipPending = false;
  }
  if (KnockoutActive) T.Cairo->cairo_new_path(KnockoutMaskContext);
}

void TPDFCairoBackEnd::PaintCairoSources(int Paint, const TPDFPaintState& S, bool KeepPath) {
  cairo_t* c = T.CairoContext;
  T.Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(S.BlendMode)));
  const bool fillCells = S.FillPattern && S.FillPattern->Kind == TVPLPattern::KindTiling;
  const bool strokeCells = S.StrokePattern && S.StrokePattern->Kind == TVPLPattern::KindTiling;
  if ((Paint & 1) && fillCells) {
    PaintCairoCells(false, Paint == 3 || KeepPath, S);
  } else if ((Paint & 1) && !S.FillPattern) {
    CairoSolidSource(S.FillColor, S.FillAlpha);
    if (Paint == 3 || KeepPath)
      T.Cairo->cairo_fill_preserve(c);
    else if (T.Cairo->cairo_status(c) == CAIRO_STATUS_SUCCESS)
      T.Cairo->cairo_fill(c);
  } else if (Paint & 1) {
    if (SetCairoPatternSource(S.FillPattern, S.FillPatternMatrix, S.FillAlpha)) {
      if (Paint == 3 || KeepPath)
        T.Cairo->cairo_fill_preserve(c);
      else if (T.Cairo->cairo_status(c) == CAIRO_STATUS_SUCCESS)
        T.Cairo->cairo_fill(c);
    } else if (Paint != 3 && !KeepPath) {
      T.Cairo->cairo_new_path(c);
    }
  }
  if ((Paint & 2) && strokeCells) {
    CairoStrokeState(S);
    PaintCairoCells(true, KeepPath, S);
  } else if (Paint & 2) {
    const bool painted =
        !S.StrokePattern || SetCairoPatternSource(S.StrokePattern, S.StrokePatternMatrix, S.StrokeAlpha);
    if (!S.StrokePattern) CairoSolidSource(S.StrokeColor, S.StrokeAlpha);
    CairoStrokeState(S);
    if (painted && KeepPath)
      T.Cairo->cairo_stroke_preserve(c);
    else if (painted)
      T.Cairo->cairo_stroke(c);
    else if (!KeepPath)
      T.Cairo->cairo_new_path(c);
  }
}

void TPDFCairoBackEnd::PaintCairoCells(bool Stroke, bool KeepPath, const TPDFPaintState& S) {
  cairo_t* c = T.CairoContext;
  const double alpha = Unit(Stroke ? S.StrokeAlpha : S.FillAlpha);
  for (const TPDFPatternCell& cell : Stroke ? S.StrokeCells : S.FillCells) {
    if (!cell.Image.Cairo || !Usable(cell.ToDevice)) continue;
    // The context draws in device pixels: the source maps them back to the cell's pixels.
    cairo_matrix_t m{cell.ToDevice.a, cell.ToDevice.b, cell.ToDevice.c,
                     cell.ToDevice.d, cell.ToDevice.e, cell.ToDevice.f};
    if (T.Cairo->cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) continue;
    cairo_pattern_t* source = T.Cairo->cairo_pattern_create_for_surface(cell.Image.Cairo);
    T.Cairo->cairo_pattern_set_extend(source, cell.Tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    T.Cairo->cairo_pattern_set_matrix(source, &m);
    if (alpha >= 1) {
      T.Cairo->cairo_set_source(c, source);
      Stroke ? T.Cairo->cairo_stroke_preserve(c) : T.Cairo->cairo_fill_preserve(c);
    } else if (!Stroke) {
      // The shape cuts the cells, which then show at the fill's alpha; no surface the size of the
      // page is needed for that.
      T.Cairo->cairo_save(c);
      T.Cairo->cairo_set_source(c, source);
      T.Cairo->cairo_clip_preserve(c);
      T.Cairo->cairo_paint_with_alpha(c, alpha);
      T.Cairo->cairo_restore(c);
    } else {
      T.Cairo->cairo_push_group(c);
      T.Cairo->cairo_set_source(c, source);
      T.Cairo->cairo_stroke_preserve(c);
      T.Cairo->cairo_pop_group_to_source(c);
      T.Cairo->cairo_paint_with_alpha(c, alpha);
    }
    T.Cairo->cairo_pattern_destroy(source);
  }
  if (!KeepPath) T.Cairo->cairo_new_path(c);
}

bool TPDFCairoBackEnd::SetCairoPatternSource(TVPLPattern* Pattern, const TPDFMatrix& Matrix, double Alpha) {
  if (Pattern == nullptr || !T.Cairo || T.CairoContext == nullptr) return false;
  // The renderer placed each paint's pattern space on the device when it set the paint.
  if (CairoPatternSource(*T.Cairo, T.CairoContext, *Pattern, Matrix, Alpha)) return true;
  // A shading cairo does not draw gives no paint at all: the current colour in its place would
  // cover the whole clip.
  if (Pattern->Kind != TVPLPattern::KindAxial && Pattern->Kind != TVPLPattern::KindRadial)
    ReportUndrawnPattern(Pattern->ShadingType, "cairo");
  return false;
}

// Where a picture lands: its unit square placed on the device once it covers whole pixels, as on
// the default back end, and the part of the square (S0..S1 across, T0..T1 up) that can reach the
// target. A picture enlarged far past the page is drawn by that part alone, whose corners stay inside
// the range of cairo's fixed point, and one wholly off the target is not decoded at all.
struct TPDFCairoBackEnd::TPicturePlace {
  TPDFMatrix Place;
  double S0 = 1, S1 = 0, T0 = 1, T1 = 0;
  double Across = 0, Down = 0;  // the placed square's sides, in pixels
};

bool TPDFCairoBackEnd::PlacePicture(const TPDFMatrix& M, TPicturePlace& P) {
  if (!Usable(M)) return false;
  double xs[3] = {M.c + M.e, M.a + M.c + M.e, M.e}, ys[3] = {M.d + M.f, M.b + M.d + M.f, M.f};
  FitToPixels(xs, ys);
  const TPDFMatrix place{xs[1] - xs[0], ys[1] - ys[0], xs[0] - xs[2], ys[0] - ys[2], xs[2], ys[2]};
  if (!Usable(place)) return false;
  // The box round the target's corners taken back through the placement, cut to the square.
  const double det = place.a * place.d - place.b * place.c;
  const double tw = T.Cairo->cairo_image_surface_get_width(T.CairoSurface) + 1.0;
  const double th = T.Cairo->cairo_image_surface_get_height(T.CairoSurface) + 1.0;
  double s0 = 1, s1 = 0, t0 = 1, t1 = 0;
  for (const double x : {-1.0, tw})
    for (const double y : {-1.0, th}) {
      const double s = (place.d * (x - place.e) - place.c * (y - place.f)) / det;
      const double t = (place.a * (y - place.f) - place.b * (x - place.e)) / det;
      s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
  s0 = std::max(s0, 0.0), s1 = std::min(s1, 1.0), t0 = std::max(t0, 0.0), t1 = std::min(t1, 1.0);
  if (!(s0 < s1 && t0 < t1)) return false;
  for (const double s : {s0, s1})
    for (const double t : {t0, t1})
      if (!(std::fabs(place.a * s + place.c * t + place.e) <= gdi::kCairoCoordinateLimit &&
            std::fabs(place.b * s + place.d * t + place.f) <= gdi::kCairoCoordinateLimit))
        return false;  // a placement so skewed that even that part is out of range
  P.Place = place;
  P.S0 = s0, P.S1 = s1, P.T0 = t0, P.T1 = t1;
  P.Across = std::hypot(place.a, place.b), P.Down = std::hypot(place.c, place.d);
  return true;
}

void TPDFCairoBackEnd::SizePicture(const TPicturePlace& P, int32_t W, int32_t H, TKeptPicture& Picture) {
  const bool blend = BlendsPicture(P.Across, P.Down, W, H);
  Picture.Width = W, Picture.Height = H;
  Picture.SurfaceWidth = std::min(blend ? platform::CoveredPixels(W, P.Across) : W, gdi::kCairoSurfaceSide);
  Picture.SurfaceHeight = std::min(blend ? platform::CoveredPixels(H, P.Down) : H, gdi::kCairoSurfaceSide);
}

TPDFCairoBackEnd::TKeptPicture TPDFCairoBackEnd::FindKeptPicture(uint64_t Identity, const TPicturePlace& P) {
  TKeptPicture found;
  if (Identity == 0) return found;
  for (const TKeptPicture& k : kept_)
    if (k.Identity == Identity) {
      SizePicture(P, k.Width, k.Height, found);
      cairo_surface_t* surface = nullptr;
      for (const TKeptPicture& same : kept_)
        if (same.Identity == Identity && same.SurfaceWidth == found.SurfaceWidth &&
            same.SurfaceHeight == found.SurfaceHeight)
          surface = same.Surface;
      if (surface != nullptr) found.Surface = T.Cairo->cairo_surface_reference(surface);
      break;
    }
  return found;
}

TPDFCairoBackEnd::TKeptPicture TPDFCairoBackEnd::SamplePicture(const platform::TBitmap& Bitmap, const TPicturePlace& P,
                                                               uint64_t Identity) {
  TCairoDLL& C = *T.Cairo;
  TKeptPicture made;
  made.Identity = Identity;
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  SizePicture(P, w, h, made);
  const int32_t sw = made.SurfaceWidth, sh = made.SurfaceHeight;
  cairo_surface_t* surface = C.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  const cairo_status_t status = C.cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    C.cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return made;
  }
  C.cairo_surface_flush(surface);
  platform::SamplePixels(platform::RowsOf(Bitmap), false, 0, 0, w, h, sw, sh, nullptr,
                         C.cairo_image_surface_get_data(surface), C.cairo_image_surface_get_stride(surface));
  C.cairo_surface_mark_dirty(surface);
  made.Surface = surface;
  made.Bytes = int64_t(C.cairo_image_surface_get_stride(surface)) * sh;
  T.PictureBytesMade += made.Bytes;
  if (Identity != 0) KeepPicture(made);
  return made;
}

void TPDFCairoBackEnd::KeepPicture(const TKeptPicture& Picture) {
  const int64_t most = EngineLimits().MaxKeptPictureBytes;
  if (Picture.Bytes > most) return;
  size_t gone = 0;
  for (; keptBytes_ + Picture.Bytes > most; ++gone) {
    T.Cairo->cairo_surface_destroy(kept_[gone].Surface);
    keptBytes_ -= kept_[gone].Bytes;
  }
  kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(gone));
  kept_.push_back(Picture);
  kept_.back().Surface = T.Cairo->cairo_surface_reference(Picture.Surface);
  keptBytes_ += Picture.Bytes;
}

void TPDFCairoBackEnd::PaintSampledPicture(const TKeptPicture& Picture, const TPicturePlace& P,
                                           const TPDFPaintState& S) {
  TCairoDLL& C = *T.Cairo;
  const int32_t w = Picture.Width, h = Picture.Height, sw = Picture.SurfaceWidth, sh = Picture.SurfaceHeight;
  // Enlarged pixels stay squares unless the image asks to be smoothed: the default back end keeps
  // them so (it blends only a picture it shrinks or enlarges less than twice).
  const cairo_filter_t filter = BlendsPicture(P.Across, P.Down, w, h) ? CAIRO_FILTER_BILINEAR
                                : S.ImageInterpolate                  ? CAIRO_FILTER_GOOD
                                                                      : CAIRO_FILTER_NEAREST;
  cairo_t* c = T.CairoContext;
  const cairo_matrix_t m{P.Place.a, P.Place.b, P.Place.c, P.Place.d, P.Place.e, P.Place.f};
  CairoMasked(
      [&] {
        // The picture's edges pad outward and the picture's own square clips them, so that its edge
        // pixels are as strong as any (a picture one pixel high, enlarged, faded out from its middle).
        // The path being built, if any, is kept.
        cairo_path_t* path = C.cairo_copy_path(c);
        C.cairo_save(c);
        C.cairo_set_matrix(c, &m);
        // Pixel (u, v) lands on (u / w, 1 - v / h) of the unit square.
        const cairo_matrix_t unit{1.0 / w, 0, 0, -1.0 / h, 0, 1};
        C.cairo_transform(c, &unit);
        C.cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(S.BlendMode)));
        C.cairo_set_source_surface(c, Picture.Surface, 0, 0);
        cairo_pattern_t* source = C.cairo_get_source(c);
        if (sw != w || sh != h) {
          const cairo_matrix_t reduced{double(sw) / w, 0, 0, double(sh) / h, 0, 0};
          C.cairo_pattern_set_matrix(source, &reduced);
        }
        C.cairo_pattern_set_filter(source, filter);
        C.cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
        C.cairo_new_path(c);
        C.cairo_rectangle(c, P.S0 * w, (1 - P.T1) * h, (P.S1 - P.S0) * w, (P.T1 - P.T0) * h);
        C.cairo_clip(c);
        C.cairo_paint_with_alpha(c, Unit(S.FillAlpha));
        C.cairo_restore(c);
        C.cairo_append_path(c, path);
        C.cairo_path_destroy(path);
      },
      S.BlendMode);
}

template <typename F>
void TPDFCairoBackEnd::PaintPicture(const TPDFPaintState& S, F&& Decode) {
  TPicturePlace place;
  if (!PlacePicture(S.Matrix, place)) return;
  TKeptPicture picture = FindKeptPicture(S.ImageIdentity, place);
  if (picture.Surface == nullptr) {
    const platform::TBitmap* bitmap = Decode();
    // A picture without pixels draws nothing.
    if (bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    picture = SamplePicture(*bitmap, place, S.ImageIdentity);
    if (picture.Surface == nullptr) return;
  }
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*T.Cairo, picture.Surface};
  PaintSampledPicture(picture, place, S);
}

void TPDFCairoBackEnd::DrawImageDataCairo(platform::TStream& Data, const TPDFPaintState& S) {
  std::unique_ptr<platform::TBitmap> bitmap;
  PaintPicture(S, [&]() -> const platform::TBitmap* {
    try {
      bitmap = CairoImageBitmap(Data);
    } catch (const platform::Exception& E) {
      // Data that does not decode draws nothing.
      RecordFailure(T.Diagnostics, TPDFFailureKind::DamagedInput, 0, 0, -1,
                    "image data handed to the device do not decode (" + E.Message() + "); the image is not drawn");
      return nullptr;
    }
    return bitmap.get();
  });
}

bool TPDFCairoBackEnd::DrawImageBitmap(const platform::TBitmap& Bitmap, double, double, double, double, double, double,
                                       const TPDFPaintState& S) {
  if (Bitmap.PixelFormat() != platform::TPixelFormat::pf24bit) return false;
  PaintPicture(S, [&] { return &Bitmap; });
  return true;
}

void TPDFCairoBackEnd::CairoBeginGroup(cairo_surface_t*& SavedSurface, cairo_surface_t*& NewSurface,
                                       cairo_t*& SavedContext, cairo_t*& NewContext, bool AlphaOnly) {
  SavedSurface = T.CairoSurface;
  SavedContext = T.CairoContext;
  NewSurface = nullptr;
  NewContext = nullptr;
  // The group covers the whole target, whatever its size, so that nothing drawn on the page is lost.
  const int w = T.Cairo->cairo_image_surface_get_width(T.CairoSurface);
  const int h = T.Cairo->cairo_image_surface_get_height(T.CairoSurface);
  NewSurface = T.Cairo->cairo_surface_create_similar(
      T.CairoSurface, AlphaOnly ? CAIRO_CONTENT_ALPHA : CAIRO_CONTENT_COLOR_ALPHA, std::max(w, 1), std::max(h, 1));
  if (T.Cairo->cairo_surface_status(NewSurface) == CAIRO_STATUS_NO_MEMORY) {
    T.Cairo->cairo_surface_destroy(NewSurface);
    NewSurface = nullptr;
    throw std::bad_alloc();
  }
  NewContext = T.Cairo->cairo_create(NewSurface);
  T.CairoSurface = NewSurface;
  T.CairoContext = NewContext;
}

void TPDFCairoBackEnd::CairoSetTarget(cairo_surface_t* Surface, cairo_t* Context) {
  T.CairoSurface = Surface;
  T.CairoContext = Context;
}

void TPDFCairoBackEnd::CairoFreeGroup(cairo_surface_t* Surface, cairo_t* Context) {
  if (!T.Cairo) return;
  if (Context) T.Cairo->cairo_destroy(Context);
  if (Surface) T.Cairo->cairo_surface_destroy(Surface);
}

void TPDFCairoBackEnd::CairoPaintMasked(cairo_surface_t* Mask, cairo_surface_t* Source) {
  if (!Mask || !Source) return;
  T.Cairo->cairo_set_source_rgba(T.CairoContext, 1, 1, 1, 1);
  T.Cairo->cairo_mask_surface(T.CairoContext, Mask, 0, 0);
  T.Cairo->cairo_set_source_surface(T.CairoContext, Source, 0, 0);
  T.Cairo->cairo_mask_surface(T.CairoContext, Mask, 0, 0);
}

void TPDFCairoBackEnd::CairoPaintGroup(cairo_surface_t* Source, double Alpha, uint8_t Mode) {
  if (!Source) return;
  CairoMasked(
      [&] {
        T.Cairo->cairo_set_operator(T.CairoContext, cairo_operator_t(TCairoDLL::BlendModeToOperator(Mode)));
        T.Cairo->cairo_set_source_surface(T.CairoContext, Source, 0, 0);
        T.Cairo->cairo_paint_with_alpha(T.CairoContext, Unit(Alpha));
      },
      Mode);
}

void TPDFCairoBackEnd::CairoBeginKnockout(cairo_surface_t* MaskSurface, cairo_surface_t* BackdropSurface,
                                          cairo_t* MaskContext, cairo_t* BackdropContext, bool WhiteBackdrop) {
  if (!MaskSurface || !BackdropSurface) return;
  KnockoutActive = true;
  if (WhiteBackdrop)
    T.Cairo->cairo_set_source_rgba(BackdropContext, 1, 1, 1, 1);
  else
    T.Cairo->cairo_set_source_surface(BackdropContext, T.CairoSurface, 0, 0);
  T.Cairo->cairo_paint(BackdropContext);
  KnockoutBackdrop = BackdropSurface;
  KnockoutBackdropContext = BackdropContext;
  KnockoutMask = MaskSurface;
  KnockoutMaskContext = MaskContext;
  T.Cairo->cairo_set_source_rgba(MaskContext, 0, 0, 0, 0);
  T.Cairo->cairo_set_operator(MaskContext, CAIRO_OPERATOR_SOURCE);
  T.Cairo->cairo_paint(MaskContext);
}

void TPDFCairoBackEnd::CairoEndKnockout(cairo_surface_t* Surface, cairo_t* Context) {
  KnockoutActive = false;
  KnockoutBackdrop = KnockoutMask = nullptr;
  KnockoutBackdropContext = KnockoutMaskContext = nullptr;
  T.CairoSurface = Surface;
  T.CairoContext = Context;
}

bool TPDFCairoBackEnd::CairoSwapTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save, TPDFPathState& P) {
  cairo_surface_t* surface = T.Cairo->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  const cairo_status_t status = T.Cairo->cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    T.Cairo->cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return false;
  }
  Save = {};
  Save.Image.Cairo = surface;
  Save.Surface = T.CairoSurface;
  Save.Context = T.CairoContext;
  Save.KnockoutActive = KnockoutActive;
  Save.SoftMask = CairoSoftMask;
  Save.ClipPending = P.ClipPending;
  Save.CurrentX = P.CurrentX;
  Save.CurrentY = P.CurrentY;
  T.CairoSurface = surface;
  T.CairoContext = T.Cairo->cairo_create(surface);
  // A knockout group or soft mask the page is in does not reach into the new surface: both are in
  // the page's pixels.
  CairoSoftMask = nullptr;
  KnockoutActive = false;
  P.ClipPending = false;
  return true;
}

void TPDFCairoBackEnd::CairoPutTargetBack(TPDFCellTargetSave& Save, TPDFPathState& P) {
  T.Cairo->cairo_destroy(T.CairoContext);
  CairoClearMask();  // anything set while the surface was drawn
  CairoSoftMask = Save.SoftMask;
  T.CairoSurface = Save.Surface;
  T.CairoContext = Save.Context;
  KnockoutActive = Save.KnockoutActive;
  P.ClipPending = Save.ClipPending;
  P.CurrentX = Save.CurrentX;
  P.CurrentY = Save.CurrentY;
}

int64_t TPDFCairoBackEnd::CompositionPixels(int64_t Visible) {
  if (!T.Cairo || !T.CairoSurface) return Visible;
  return int64_t(std::max(T.Cairo->cairo_image_surface_get_width(T.CairoSurface), 1)) *
         std::max(T.Cairo->cairo_image_surface_get_height(T.CairoSurface), 1);
}

bool TPDFCairoBackEnd::CairoBeginMask(TPDFCellTargetSave& Save, TPDFPathState& P) {
  if (!T.CairoContext) return false;
  const int w = std::max(T.Cairo->cairo_image_surface_get_width(T.CairoSurface), 1);
  const int h = std::max(T.Cairo->cairo_image_surface_get_height(T.CairoSurface), 1);
  // The group is drawn without the mask it is to replace.
  return CairoSwapTarget(w, h, Save, P);
}

void TPDFCairoBackEnd::CairoPaintBackdrop(const double (&Backdrop)[3]) {
  if (!T.CairoContext) return;
  T.Cairo->cairo_set_source_rgba(T.CairoContext, Unit(Backdrop[0]), Unit(Backdrop[1]), Unit(Backdrop[2]), 1);
  T.Cairo->cairo_paint(T.CairoContext);
}

cairo_surface_t* TPDFCairoBackEnd::CairoEndMask(TPDFCellTargetSave& Save, bool Luminosity,
                                                NPLRSoftMaskTransferFunc Transfer, void* Closure, TPDFPathState& P) {
  cairo_surface_t* group = Save.Image.Cairo;
  if (group == nullptr) return nullptr;
  CairoPutTargetBack(Save, P);
  Save.Image = {};
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*T.Cairo, group};
  if (Transfer == nullptr) return nullptr;
  T.Cairo->cairo_surface_flush(group);
  const int w = T.Cairo->cairo_image_surface_get_width(group), h = T.Cairo->cairo_image_surface_get_height(group);
  cairo_surface_t* mask = T.Cairo->cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  const cairo_status_t status = T.Cairo->cairo_surface_status(mask);
  if (status != CAIRO_STATUS_SUCCESS) {
    T.Cairo->cairo_surface_destroy(mask);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return nullptr;
  }
  // The transfer is asked once per mask value, not once per pixel.
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    double out = v / 255.0;
    Transfer(Closure, v / 255.0, &out);
    table[v] = uint8_t(std::lround(Unit(out) * 255));
  }
  const uint8_t* from = T.Cairo->cairo_image_surface_get_data(group);
  uint8_t* to = T.Cairo->cairo_image_surface_get_data(mask);
  const int fromStride = T.Cairo->cairo_image_surface_get_stride(group);
  const int toStride = T.Cairo->cairo_image_surface_get_stride(mask);
  if (from != nullptr && to != nullptr) {
    T.Cairo->cairo_surface_flush(mask);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(from + size_t(y) * size_t(fromStride));
      uint8_t* out = to + size_t(y) * size_t(toStride);
      for (int x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        // A luminosity group is opaque inside its box (drawn over its backdrop), so its
        // premultiplied channels are its colour; outside the box the caller sets the mask.
        const uint32_t v =
            Luminosity ? (77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF) + 128) >> 8 : p >> 24;
        out[x] = table[std::min<uint32_t>(v, 255)];
      }
    }
    T.Cairo->cairo_surface_mark_dirty(mask);
  }
  return mask;
}

void TPDFCairoBackEnd::CairoMaskOutsideBox(cairo_surface_t* Mask, const TPDFMatrix& M, const double (&Box)[4],
                                           double Value) {
  if (!T.Cairo || Mask == nullptr || !Usable(M)) return;
  cairo_t* c = T.Cairo->cairo_create(Mask);
  const int w = T.Cairo->cairo_image_surface_get_width(Mask), h = T.Cairo->cairo_image_surface_get_height(Mask);
  // The whole surface less the box, by the even-odd rule.
  T.Cairo->cairo_rectangle(c, 0, 0, w, h);
  const double x[4] = {Box[0], Box[0], Box[2], Box[2]}, y[4] = {Box[1], Box[3], Box[3], Box[1]};
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(M, {x[i], y[i]}, p);
    const double px = std::clamp(p.x, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    const double py = std::clamp(p.y, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    i == 0 ? T.Cairo->cairo_move_to(c, px, py) : T.Cairo->cairo_line_to(c, px, py);
  }
  T.Cairo->cairo_close_path(c);
  T.Cairo->cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
  T.Cairo->cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  T.Cairo->cairo_set_source_rgba(c, 0, 0, 0, Unit(Value));
  T.Cairo->cairo_fill(c);
  T.Cairo->cairo_destroy(c);
  T.Cairo->cairo_surface_flush(Mask);
}

cairo_surface_t* TPDFCairoBackEnd::CairoHoldMask() {
  cairo_surface_t* mask = CairoSoftMask;
  CairoSoftMask = nullptr;
  return mask;
}

void TPDFCairoBackEnd::CairoSetMask(cairo_surface_t* Mask) {
  if (CairoSoftMask && T.Cairo) T.Cairo->cairo_surface_destroy(CairoSoftMask);
  CairoSoftMask = Mask;
}

// ------------------------------------------------------------------ paths and clipping

void TPDFCairoBackEnd::NewPath(const TPDFPaintState& S) {
  const cairo_fill_rule_t rule = S.FillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
  T.Cairo->cairo_set_fill_rule(T.CairoContext, rule);
  T.Cairo->cairo_new_path(T.CairoContext);
  if (KnockoutActive) {
    T.Cairo->cairo_set_fill_rule(KnockoutMaskContext, rule);
    T.Cairo->cairo_new_path(KnockoutMaskContext);
  }
}

void TPDFCairoBackEnd::MoveTo(double X, double Y) {
  CairoPath([&](cairo_t* c) { T.Cairo->cairo_move_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
}

void TPDFCairoBackEnd::LineTo(double X, double Y, TPDFPathState&) {
  CairoPath([&](cairo_t* c) { T.Cairo->cairo_line_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
}

void TPDFCairoBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState&) {
  CairoPath([&](cairo_t* c) {
    T.Cairo->cairo_curve_to(c, CairoCoordinate(X1), CairoCoordinate(Y1), CairoCoordinate(X2), CairoCoordinate(Y2),
                            CairoCoordinate(X3), CairoCoordinate(Y3));
  });
}

void TPDFCairoBackEnd::ClosePath() {
  CairoPath([&](cairo_t* c) { T.Cairo->cairo_close_path(c); });
}

void TPDFCairoBackEnd::Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) { PaintCairo(Paint, S, P); }

uint32_t TPDFCairoBackEnd::GlyphMaskMode(const TPDFPaintState& S) {
  // Knockout groups and soft masks take the shape of each paint: those keep the outline road.
  if (T.CairoContext == nullptr || KnockoutActive || CairoSoftMask != nullptr || S.BlendMode != 0) return 0;
  return uint32_t(TPDFDeviceTargets::BackEndCairo) << 16;
}

bool TPDFCairoBackEnd::RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
  TCairoDLL& C = *T.Cairo;
  cairo_surface_t* s =
      C.cairo_image_surface_create_for_data(Mask.Bits.data(), CAIRO_FORMAT_A8, Mask.Width, Mask.Height, Mask.Stride);
  if (C.cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    C.cairo_surface_destroy(s);
    return false;
  }
  cairo_t* c = C.cairo_create(s);
  C.cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
  for (int32_t i = 0; i < Outline.Count; ++i) {
    const TPDFShapeElement& e = Outline.Elements[size_t(i)];
    if (e.Kind == 1)
      C.cairo_move_to(c, e.X1, e.Y1);
    else if (e.Kind == 2)
      C.cairo_line_to(c, e.X1, e.Y1);
    else if (e.Kind == 3)
      C.cairo_curve_to(c, e.X1, e.Y1, e.X2, e.Y2, e.X3, e.Y3);
    else if (e.Kind == 5)
      C.cairo_close_path(c);
  }
  C.cairo_fill(c);
  const bool done = C.cairo_status(c) == CAIRO_STATUS_SUCCESS;
  C.cairo_destroy(c);
  C.cairo_surface_flush(s);
  C.cairo_surface_destroy(s);
  return done;
}

bool TPDFCairoBackEnd::PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y, const TPDFPaintState& S) {
  TCairoDLL& C = *T.Cairo;
  cairo_t* c = T.CairoContext;
  // cairo only reads the mask: the surface borrows the kept bytes for this paint.
  cairo_surface_t* s = C.cairo_image_surface_create_for_data(const_cast<uint8_t*>(Mask.Bits.data()), CAIRO_FORMAT_A8,
                                                             Mask.Width, Mask.Height, Mask.Stride);
  const bool made = C.cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (made) {
    C.cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    CairoSolidSource(S.FillColor, S.FillAlpha);
    C.cairo_mask_surface(c, s, X, Y);
  }
  C.cairo_surface_destroy(s);
  return made;
}

void TPDFCairoBackEnd::SetFillRule(uint8_t Rule) {
  if (Rule == 1 || Rule == 2)
    T.Cairo->cairo_set_fill_rule(T.CairoContext, Rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void TPDFCairoBackEnd::EndPath(const TPDFPaintState&, TPDFPathState& P) {
  if (P.ClipPending)
    T.Cairo->cairo_clip(T.CairoContext);
  else
    T.Cairo->cairo_new_path(T.CairoContext);
  if (KnockoutActive) T.Cairo->cairo_new_path(KnockoutMaskContext);
}

void TPDFCairoBackEnd::SaveState() {
  T.Cairo->cairo_save(T.CairoContext);
  cairoMasks_.push_back(CairoSoftMask ? T.Cairo->cairo_surface_reference(CairoSoftMask) : nullptr);
}

void TPDFCairoBackEnd::RestoreState() {
  T.Cairo->cairo_restore(T.CairoContext);
  // A restore without a save leaves the mask as it is.
  if (!cairoMasks_.empty()) {
    CairoClearMask();
    CairoSoftMask = cairoMasks_.back();
    cairoMasks_.pop_back();
  }
}

bool TPDFCairoBackEnd::GetPathBounds(TPDFRectF& R, const TPDFPaintState& S, const TPDFPathState&) {
  R = TPDFRectF{};
  if (!T.CairoContext) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  T.Cairo->cairo_path_extents(T.CairoContext, &x1, &y1, &x2, &y2);
  const double w = std::isfinite(S.LineWidth) ? std::max(S.LineWidth, 1.0) : 1.0;
  R = {float(x1 - w), float(y1 - w), float(x2 - x1 + 2 * w), float(y2 - y1 + 2 * w)};
  return true;
}

bool TPDFCairoBackEnd::GetVisibleClipBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (!T.CairoContext) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  T.Cairo->cairo_clip_extents(T.CairoContext, &x1, &y1, &x2, &y2);
  R = {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
  return true;
}

bool TPDFCairoBackEnd::PathOverClip() {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  T.Cairo->cairo_clip_extents(T.CairoContext, &x1, &y1, &x2, &y2);
  H.NewPath();
  H.MoveTo(x1, y1);
  H.LineTo(x2, y1);
  H.LineTo(x2, y2);
  H.LineTo(x1, y2);
  H.ClosePath();
  return true;
}

void TPDFCairoBackEnd::DrawImageData(platform::TStream& Data, double, double, double, double, double, double,
                                     const TPDFPaintState& S) {
  DrawImageDataCairo(Data, S);
}

// ------------------------------------------------------------------ transparency

void TPDFCairoBackEnd::CloseCairoGroup(TGroupFrame& G) {
  // Surfaces are freed and the page made the target again however the drawing ends.
  if (G.Page) {
    if (G.Saved) CairoSetTarget(G.Saved, G.SavedContext);
    CairoFreeGroup(G.Surface, G.Context);
    return;
  }
  KnockoutDeferred = G.Deferred;
  if (G.Knockout)
    CairoEndKnockout(G.Saved, G.SavedContext);
  else if (G.Saved)
    CairoSetTarget(G.Saved, G.SavedContext);
  if (G.Mask) CairoSetMask(G.Mask);
  CairoFreeGroup(G.Shape, G.ShapeContext);
  CairoFreeGroup(G.Surface, G.Context);
}

TPDFGroupDrawing TPDFCairoBackEnd::BeginGroup(const TPDFGroupRequest& Group) {
  TGroupFrame g;
  if (Group.Page) {
    // Composed on its own, as an isolated group: blend modes on the page blend with what the page
    // paints, not with the paper.
    g.Page = true;
    CairoBeginGroup(g.Saved, g.Surface, g.SavedContext, g.Context, false);
    if (!g.Surface) return TPDFGroupDrawing::Plain;
    groups_.push_back(g);
    return TPDFGroupDrawing::Whole;
  }
  // A soft mask in force applies to the group as a whole, like its alpha: drawn object by object,
  // the mask would weigh twice where they overlap. Inside a knockout group a transparency group is
  // one object: composed apart, it knocks out with its whole shape at once, and its own objects do
  // not knock each other out.
  g.InKnockout = KnockoutActive && !Group.Knockout;
  const bool composite = Group.Transparency && (Group.Isolated || Group.FillAlpha < 1 || Group.StrokeAlpha < 1 ||
                                                Group.BlendMode != 0 || CairoSoftMask != nullptr || g.InKnockout);
  if (!Group.Knockout && !composite) return TPDFGroupDrawing::Plain;
  g.Deferred = KnockoutDeferred;
  CairoBeginGroup(g.Saved, g.Surface, g.SavedContext, g.Context, false);
  CairoSetTarget(g.Saved, g.SavedContext);
  if (!g.Surface) {
    CloseCairoGroup(g);
    return TPDFGroupDrawing::None;
  }
  if (Group.Knockout) {
    cairo_surface_t* unusedSurface = nullptr;
    cairo_t* unusedContext = nullptr;
    CairoBeginGroup(unusedSurface, g.Shape, unusedContext, g.ShapeContext, true);
    CairoSetTarget(g.Saved, g.SavedContext);
    if (!g.Shape) {
      CloseCairoGroup(g);
      return TPDFGroupDrawing::None;
    }
    // Knocking out puts back what lay under the group, isolated or not: an isolated group's own
    // transparent backdrop composites onto the same page.
    CairoBeginKnockout(g.Shape, g.Surface, g.ShapeContext, g.Context, false);
    g.Knockout = true;
    KnockoutDeferred = false;
    groups_.push_back(g);
    return TPDFGroupDrawing::AsItIs;
  }
  g.Alpha = Group.FillAlpha;
  g.Mode = Group.BlendMode;
  g.Mask = CairoHoldMask();
  if (g.InKnockout) KnockoutDeferred = true;
  CairoSetTarget(g.Surface, g.Context);
  groups_.push_back(g);
  return TPDFGroupDrawing::Whole;
}

void TPDFCairoBackEnd::EndGroup(bool Drawn) {
  if (groups_.empty()) return;
  TGroupFrame g = groups_.back();
  groups_.pop_back();
  if (Drawn && g.Page) {
    CairoSetTarget(g.Saved, g.SavedContext);
    g.Saved = nullptr;
    CairoPaintGroup(g.Surface, 1, 0);
  } else if (Drawn && !g.Knockout) {
    CairoSetTarget(g.Saved, g.SavedContext);
    g.Saved = nullptr;
    KnockoutDeferred = g.Deferred;
    // A group inside another such group leaves its shape to the outer one.
    if (g.InKnockout && !g.Deferred) CairoKnockoutPutBack();
    CairoSetMask(g.Mask);
    g.Mask = nullptr;
    CairoPaintGroup(g.Surface, g.Alpha, g.Mode);
  }
  CloseCairoGroup(g);
}

bool TPDFCairoBackEnd::BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState& P) {
  if (Request.Mask == nullptr) return false;
  TMaskFrame m;
  m.Request = Request;
  const double(&box)[4] = Request.Box;
  if (!CairoBeginMask(m.Save, P)) return false;
  masks_.push_back(m);
  // cairo takes the box in device pixels.
  if (Request.HasBox) H.ClipToBox(Request.Matrix, box[0], box[1], box[2], box[3]);
  if (Request.Mask->Kind == 1) CairoPaintBackdrop(Request.Backdrop);
  return true;
}

void TPDFCairoBackEnd::EndSoftMask(bool Drawn, const TPDFMatrix& Placement, TPDFPathState& P) {
  if (masks_.empty()) return;
  TMaskFrame m = masks_.back();
  masks_.pop_back();
  TVPLSoftmask& mask = *m.Request.Mask;
  // Only a group that ended in an error is put back unmasked.
  if (!Drawn) {
    CairoEndMask(m.Save, false, nullptr, nullptr, P);
    return;
  }
  cairo_surface_t* made = CairoEndMask(m.Save, mask.Kind == 1, NPLRSoftMaskTransfer, &mask, P);
  // Outside the box the mask is what the group is composited on, taken as it is: the backdrop's
  // luminosity, or nothing for an alpha mask; the transfer is not applied there.
  if (m.Request.HasBox && made) {
    const double(&b)[3] = m.Request.Backdrop;
    const double outside = mask.Kind == 1 ? (77 * b[0] + 150 * b[1] + 29 * b[2]) / 256.0 : 0.0;
    CairoMaskOutsideBox(made, Placement, m.Request.Box, outside);
  }
  if (pendingMask_) T.Cairo->cairo_surface_destroy(pendingMask_);
  pendingMask_ = made;
}

void TPDFCairoBackEnd::ApplySoftMask() {
  // A mask takes effect once the state saved for drawing it is restored, which would otherwise
  // bring back the mask in force before.
  if (pendingMask_) CairoSetMask(pendingMask_);
  pendingMask_ = nullptr;
}

bool TPDFCairoBackEnd::BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) {
  TPDFCellTargetSave save;
  if (!T.CairoContext || !CairoSwapTarget(Width, Height, save, P)) return false;
  cellFrames_.push_back(save);
  return true;
}

TPDFCellImage TPDFCairoBackEnd::EndPatternCell(uint32_t*, TPDFPathState& P) {
  if (cellFrames_.empty()) return {};
  TPDFCellTargetSave save = cellFrames_.back();
  cellFrames_.pop_back();
  if (!save.Image) return {};
  CairoPutTargetBack(save, P);
  T.Cairo->cairo_surface_flush(save.Image.Cairo);
  return save.Image;
}

}  // namespace engine
