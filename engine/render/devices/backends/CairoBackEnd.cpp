// The cairo back end of the drawing device: the page is drawn in device pixels on an image surface
// over the target bitmap's own pixels, with cairo's transformation left at the identity except while
// an image is painted.
#include "engine/render/devices/backends/CairoBackEnd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engine/render/devices/backends/ImageData.h"
#include "engine/render/devices/backends/LibraryPatternPaint.h"
#include "engine/render/paint/Pattern.h"
#include "engine/render/paint/Softmask.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/graphics/Graphics.h"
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

// Encoded BMP or JPEG bytes as a 24-bit bitmap for cairo; nil for anything else (the data is then
// read as PNG, the one format cairo reads itself).
std::unique_ptr<platform::TBitmap> CairoImageBitmap(platform::TStream& Data) {
  const TImageDataKind kind = ImageDataKind(Data);
  if (kind != TImageDataKind::BMP && kind != TImageDataKind::JPEG) return nullptr;
  auto bitmap = std::make_unique<platform::TBitmap>();
  ReadBMPOrJPEG(Data, kind, *bitmap);
  if (bitmap->PixelFormat() != platform::TPixelFormat::pf24bit) bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  return bitmap;
}

// The surface cairo's own PNG reader makes of an opaque RGB picture (opaque x, red, green, blue in a
// 32-bit word), filled from the bitmap directly rather than through an encoded copy.
cairo_surface_t* SurfaceOfBitmap(TCairoDLL& Cairo, const platform::TBitmap& Bitmap) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  cairo_surface_t* surface = Cairo.cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (Cairo.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  Cairo.cairo_surface_flush(surface);
  uint8_t* data = Cairo.cairo_image_surface_get_data(surface);
  const int stride = Cairo.cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Bitmap.ScanLine(y);
    auto* d = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
  }
  Cairo.cairo_surface_mark_dirty(surface);
  return surface;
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
  D.Cairo = std::move(table);
  D.CairoSurface = surface;
  D.CairoContext = D.Cairo->cairo_create(surface);
  if (ClearToWhite) {
    D.Cairo->cairo_set_source_rgba(D.CairoContext, 1, 1, 1, 1);
    D.Cairo->cairo_paint(D.CairoContext);
  }
  return true;
}

TPDFCairoBackEnd::~TPDFCairoBackEnd() {
  if (!D.Cairo) return;
  if (pendingMask_) D.Cairo->cairo_surface_destroy(pendingMask_);
  D.DropCells();
  CairoClearMask();
  for (cairo_surface_t* mask : cairoMasks_) D.Cairo->cairo_surface_destroy(mask);
  cairoMasks_.clear();
  if (D.CairoContext) D.Cairo->cairo_destroy(D.CairoContext);
  if (D.CairoSurface) {
    // The pixels are the bitmap's: they must be complete before anyone reads them.
    D.Cairo->cairo_surface_flush(D.CairoSurface);
    D.Cairo->cairo_surface_destroy(D.CairoSurface);
  }
  D.CairoContext = nullptr;
  D.CairoSurface = nullptr;
  D.Cairo.reset();
}

template <typename F>
void TPDFCairoBackEnd::CairoPath(F&& Segment) {
  // A knockout group's shape is built beside the drawing.
  Segment(D.CairoContext);
  if (KnockoutActive) Segment(KnockoutMaskContext);
}

void TPDFCairoBackEnd::CairoSolidSource(int32_t Color, double Alpha) {
  const uint32_t c = uint32_t(Color);
  D.Cairo->cairo_set_source_rgba(D.CairoContext, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                 ((c >> 16) & 0xFF) / 255.0, Unit(Alpha));
}

void TPDFCairoBackEnd::CairoStrokeState() {
  cairo_t* c = D.CairoContext;
  // Pens draw at least one pixel wide, as on the other back ends.
  const double width = std::isfinite(D.LineWidth) ? std::clamp(D.LineWidth, 1.0, gdi::kCairoCoordinateLimit) : 1.0;
  D.Cairo->cairo_set_line_width(c, width);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  D.Cairo->cairo_set_line_cap(c, D.LineCap >= 0 && D.LineCap <= 2 ? caps[D.LineCap] : CAIRO_LINE_CAP_BUTT);
  D.Cairo->cairo_set_line_join(c, D.LineJoin >= 0 && D.LineJoin <= 2 ? joins[D.LineJoin] : CAIRO_LINE_JOIN_MITER);
  D.Cairo->cairo_set_miter_limit(c, std::isfinite(D.MiterLimit) && D.MiterLimit >= 1 ? D.MiterLimit : 10);
  // The pen dash counts in pen widths (at least a pixel) and carries the square caps' extra length,
  // which cairo's caps add by themselves.
  std::vector<double> dashes;
  double total = 0;
  const double capExtra = D.LineCap == 2 ? width : 0;
  for (size_t i = 0; i < D.PenDash.size(); ++i) {
    double d = double(D.PenDash[i]) * width + (i % 2 == 0 ? -capExtra : capExtra);
    d = std::isfinite(d) ? std::clamp(d, 0.0, gdi::kCairoCoordinateLimit) : 0;
    dashes.push_back(d);
    total += d;
  }
  // An all-zero dash is an error to cairo (one that would stop the context): it draws solid here.
  if (total > 0) {
    const double phase = std::isfinite(D.PenDashPhase) ? D.PenDashPhase * width : 0;
    D.Cairo->cairo_set_dash(c, dashes.data(), int(dashes.size()), phase);
  } else {
    D.Cairo->cairo_set_dash(c, nullptr, 0, 0);
  }
}

void TPDFCairoBackEnd::CairoKnockoutShape() {
  cairo_t* m = KnockoutMaskContext;
  D.Cairo->cairo_set_operator(m, CAIRO_OPERATOR_OVER);
  D.Cairo->cairo_set_source_rgba(m, 0, 0, 0, 1);
  D.Cairo->cairo_fill(m);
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
  D.Cairo->cairo_set_operator(D.CairoContext, CAIRO_OPERATOR_SOURCE);
  D.Cairo->cairo_set_source_surface(D.CairoContext, KnockoutBackdrop, 0, 0);
  D.Cairo->cairo_mask_surface(D.CairoContext, KnockoutMask, 0, 0);
  D.Cairo->cairo_set_source_rgba(m, 0, 0, 0, 0);
  D.Cairo->cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
  D.Cairo->cairo_paint(m);
}

template <typename F>
void TPDFCairoBackEnd::CairoMasked(F&& Paint, const double* Box) {
  if (CairoSoftMask == nullptr) return Paint();
  cairo_t* c = D.CairoContext;
  // A group surface is as large as the clip: a small paint under a mask would otherwise cost a page
  // of pixels. The clip is cut to the paint's box for the group's life; the path is kept.
  const bool boxed = Box != nullptr;
  if (boxed) {
    cairo_path_t* path = D.Cairo->cairo_copy_path(c);
    D.Cairo->cairo_save(c);
    D.Cairo->cairo_new_path(c);
    D.Cairo->cairo_rectangle(c, Box[0], Box[1], Box[2] - Box[0], Box[3] - Box[1]);
    D.Cairo->cairo_clip(c);
    D.Cairo->cairo_append_path(c, path);
    D.Cairo->cairo_path_destroy(path);
  }
  D.Cairo->cairo_push_group(c);
  Paint();
  D.Cairo->cairo_pop_group_to_source(c);
  D.Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(D.BlendMode)));
  D.Cairo->cairo_mask_surface(c, CairoSoftMask, 0, 0);
  if (boxed) D.Cairo->cairo_restore(c);
}

void TPDFCairoBackEnd::PaintCairo(int Paint) {
  cairo_t* c = D.CairoContext;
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
      D.Cairo->cairo_fill_extents(c, &x1, &y1, &x2, &y2);
      add(x1, y1, x2, y2);
    }
    if (Paint & 2) {
      CairoStrokeState();
      D.Cairo->cairo_stroke_extents(c, &x1, &y1, &x2, &y2);
      add(x1, y1, x2, y2);
    }
    boxed = any && std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
    if (boxed) {
      box[0] = std::floor(box[0]) - 1, box[1] = std::floor(box[1]) - 1;
      box[2] = std::ceil(box[2]) + 1, box[3] = std::ceil(box[3]) + 1;
    }
  }
  CairoMasked([&] { PaintCairoSources(Paint); }, boxed ? box : nullptr);
  if (D.ClipPending) {
    D.Cairo->cairo_clip(c);
    D.ClipPending = false;
  }
  if (KnockoutActive) D.Cairo->cairo_new_path(KnockoutMaskContext);
}

void TPDFCairoBackEnd::PaintCairoSources(int Paint) {
  cairo_t* c = D.CairoContext;
  D.Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(D.BlendMode)));
  const bool fillCells = D.FillPattern && D.FillPattern->Kind == TVPLPattern::KindTiling;
  const bool strokeCells = D.StrokePattern && D.StrokePattern->Kind == TVPLPattern::KindTiling;
  if ((Paint & 1) && fillCells) {
    PaintCairoCells(false, Paint == 3 || D.ClipPending);
  } else if ((Paint & 1) && !D.FillPattern) {
    CairoSolidSource(D.FillColor, D.FillAlpha);
    if (Paint == 3 || D.ClipPending)
      D.Cairo->cairo_fill_preserve(c);
    else if (D.Cairo->cairo_status(c) == CAIRO_STATUS_SUCCESS)
      D.Cairo->cairo_fill(c);
  } else if (Paint & 1) {
    if (SetCairoPatternSource(D.FillPattern, D.FillAlpha)) {
      if (Paint == 3 || D.ClipPending)
        D.Cairo->cairo_fill_preserve(c);
      else if (D.Cairo->cairo_status(c) == CAIRO_STATUS_SUCCESS)
        D.Cairo->cairo_fill(c);
    } else if (Paint != 3 && !D.ClipPending) {
      D.Cairo->cairo_new_path(c);
    }
  }
  if ((Paint & 2) && strokeCells) {
    CairoStrokeState();
    PaintCairoCells(true, D.ClipPending);
  } else if (Paint & 2) {
    const bool painted = !D.StrokePattern || SetCairoPatternSource(D.StrokePattern, D.StrokeAlpha);
    if (!D.StrokePattern) CairoSolidSource(D.StrokeColor, D.StrokeAlpha);
    CairoStrokeState();
    if (painted && D.ClipPending)
      D.Cairo->cairo_stroke_preserve(c);
    else if (painted)
      D.Cairo->cairo_stroke(c);
    else if (!D.ClipPending)
      D.Cairo->cairo_new_path(c);
  }
}

void TPDFCairoBackEnd::PaintCairoCells(bool Stroke, bool KeepPath) {
  cairo_t* c = D.CairoContext;
  const double alpha = Unit(Stroke ? D.StrokeAlpha : D.FillAlpha);
  for (const TPDFPatternCell& cell : Stroke ? D.StrokeCells : D.FillCells) {
    if (!cell.Image.Cairo || !Usable(cell.ToDevice)) continue;
    // The context draws in device pixels: the source maps them back to the cell's pixels.
    cairo_matrix_t m{cell.ToDevice.a, cell.ToDevice.b, cell.ToDevice.c,
                     cell.ToDevice.d, cell.ToDevice.e, cell.ToDevice.f};
    if (D.Cairo->cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) continue;
    cairo_pattern_t* source = D.Cairo->cairo_pattern_create_for_surface(cell.Image.Cairo);
    D.Cairo->cairo_pattern_set_extend(source, cell.Tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    D.Cairo->cairo_pattern_set_matrix(source, &m);
    if (alpha >= 1) {
      D.Cairo->cairo_set_source(c, source);
      Stroke ? D.Cairo->cairo_stroke_preserve(c) : D.Cairo->cairo_fill_preserve(c);
    } else if (!Stroke) {
      // The shape cuts the cells, which then show at the fill's alpha; no surface the size of the
      // page is needed for that.
      D.Cairo->cairo_save(c);
      D.Cairo->cairo_set_source(c, source);
      D.Cairo->cairo_clip_preserve(c);
      D.Cairo->cairo_paint_with_alpha(c, alpha);
      D.Cairo->cairo_restore(c);
    } else {
      D.Cairo->cairo_push_group(c);
      D.Cairo->cairo_set_source(c, source);
      D.Cairo->cairo_stroke_preserve(c);
      D.Cairo->cairo_pop_group_to_source(c);
      D.Cairo->cairo_paint_with_alpha(c, alpha);
    }
    D.Cairo->cairo_pattern_destroy(source);
  }
  if (!KeepPath) D.Cairo->cairo_new_path(c);
}

bool TPDFCairoBackEnd::SetCairoPatternSource(TVPLPattern* Pattern, double Alpha) {
  if (Pattern == nullptr || !D.Cairo || D.CairoContext == nullptr) return false;
  // The renderer placed each paint's pattern space on the device when it set the paint.
  const TPDFMatrix& toDevice = Pattern == D.StrokePattern ? D.StrokePatternMatrix : D.FillPatternMatrix;
  if (CairoPatternSource(*D.Cairo, D.CairoContext, *Pattern, toDevice, Alpha)) return true;
  // A shading cairo does not draw gives no paint at all: the current colour in its place would
  // cover the whole clip.
  if (Pattern->Kind != TVPLPattern::KindAxial && Pattern->Kind != TVPLPattern::KindRadial)
    RecordFailure(D.Diagnostics, TPDFFailureKind::Unsupported, 0, 0, -1,
                  (Pattern->ShadingType > 0 ? "shading type " + std::to_string(Pattern->ShadingType)
                                            : std::string("a pattern that gives no paint")) +
                      " is not drawn by the cairo back end; what it paints is left out");
  return false;
}

void TPDFCairoBackEnd::DrawImageDataCairo(platform::TStream& Data) {
  std::unique_ptr<platform::TBitmap> bitmap;
  try {
    bitmap = CairoImageBitmap(Data);
  } catch (const platform::Exception& E) {
    // Data that does not decode draws nothing.
    RecordFailure(D.Diagnostics, TPDFFailureKind::DamagedInput, 0, 0, -1,
                  "image data handed to the device do not decode (" + E.Message() + "); the image is not drawn");
    return;
  }
  // A picture without pixels draws nothing.
  if (bitmap && (bitmap->Width() <= 0 || bitmap->Height() <= 0)) return;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  cairo_surface_t* image = bitmap ? SurfaceOfBitmap(*D.Cairo, *bitmap)
                                  : D.Cairo->cairo_image_surface_create_from_png_stream(CairoReadStream, &Data);
  bitmap.reset();
  PaintImageSurface(image);
}

bool TPDFCairoBackEnd::DrawImageBitmap(const platform::TBitmap& Bitmap, double, double, double, double, double,
                                       double) {
  if (Bitmap.PixelFormat() != platform::TPixelFormat::pf24bit) return false;
  if (Bitmap.Width() > 0 && Bitmap.Height() > 0) PaintImageSurface(SurfaceOfBitmap(*D.Cairo, Bitmap));
  return true;
}

void TPDFCairoBackEnd::PaintImageSurface(cairo_surface_t* image) {
  const cairo_status_t status = D.Cairo->cairo_surface_status(image);
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*D.Cairo, image};
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (status != CAIRO_STATUS_SUCCESS) return;
  const int w = D.Cairo->cairo_image_surface_get_width(image), h = D.Cairo->cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0 || !Usable(D.Matrix)) return;
  cairo_t* c = D.CairoContext;
  const cairo_matrix_t m{D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f};
  CairoMasked([&] {
    D.Cairo->cairo_save(c);
    D.Cairo->cairo_set_matrix(c, &m);
    // Pixel (u, v) lands on (u / w, 1 - v / h) of the unit square.
    const cairo_matrix_t unit{1.0 / w, 0, 0, -1.0 / h, 0, 1};
    D.Cairo->cairo_transform(c, &unit);
    D.Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(D.BlendMode)));
    D.Cairo->cairo_set_source_surface(c, image, 0, 0);
    // Enlarged pixels stay squares unless the image asks to be smoothed, as on the default back end
    // (which still blends a slight enlargement, where nearest sampling doubles every other pixel).
    const double across = std::hypot(D.Matrix.a, D.Matrix.b), down = std::hypot(D.Matrix.c, D.Matrix.d);
    if (!D.ImageInterpolate && across >= w && down >= h && (across >= 2.0 * w || down >= 2.0 * h))
      D.Cairo->cairo_pattern_set_filter(D.Cairo->cairo_get_source(c), CAIRO_FILTER_NEAREST);
    D.Cairo->cairo_paint_with_alpha(c, Unit(D.FillAlpha));
    D.Cairo->cairo_restore(c);
  });
}

void TPDFCairoBackEnd::CairoBeginGroup(cairo_surface_t*& SavedSurface, cairo_surface_t*& NewSurface,
                                       cairo_t*& SavedContext, cairo_t*& NewContext, bool AlphaOnly) {
  SavedSurface = D.CairoSurface;
  SavedContext = D.CairoContext;
  NewSurface = nullptr;
  NewContext = nullptr;
  // The group covers the whole target, whatever its size, so that nothing drawn on the page is lost.
  const int w = D.Cairo->cairo_image_surface_get_width(D.CairoSurface);
  const int h = D.Cairo->cairo_image_surface_get_height(D.CairoSurface);
  NewSurface = D.Cairo->cairo_surface_create_similar(
      D.CairoSurface, AlphaOnly ? CAIRO_CONTENT_ALPHA : CAIRO_CONTENT_COLOR_ALPHA, std::max(w, 1), std::max(h, 1));
  if (D.Cairo->cairo_surface_status(NewSurface) == CAIRO_STATUS_NO_MEMORY) {
    D.Cairo->cairo_surface_destroy(NewSurface);
    NewSurface = nullptr;
    throw std::bad_alloc();
  }
  NewContext = D.Cairo->cairo_create(NewSurface);
  D.CairoSurface = NewSurface;
  D.CairoContext = NewContext;
}

void TPDFCairoBackEnd::CairoSetTarget(cairo_surface_t* Surface, cairo_t* Context) {
  D.CairoSurface = Surface;
  D.CairoContext = Context;
}

void TPDFCairoBackEnd::CairoFreeGroup(cairo_surface_t* Surface, cairo_t* Context) {
  if (!D.Cairo) return;
  if (Context) D.Cairo->cairo_destroy(Context);
  if (Surface) D.Cairo->cairo_surface_destroy(Surface);
}

void TPDFCairoBackEnd::CairoPaintMasked(cairo_surface_t* Mask, cairo_surface_t* Source) {
  if (!Mask || !Source) return;
  D.Cairo->cairo_set_source_rgba(D.CairoContext, 1, 1, 1, 1);
  D.Cairo->cairo_mask_surface(D.CairoContext, Mask, 0, 0);
  D.Cairo->cairo_set_source_surface(D.CairoContext, Source, 0, 0);
  D.Cairo->cairo_mask_surface(D.CairoContext, Mask, 0, 0);
}

void TPDFCairoBackEnd::CairoPaintGroup(cairo_surface_t* Source, double Alpha, uint8_t Mode) {
  if (!Source) return;
  const uint8_t mode = D.BlendMode;
  D.BlendMode = Mode;
  CairoMasked([&] {
    D.Cairo->cairo_set_operator(D.CairoContext, cairo_operator_t(TCairoDLL::BlendModeToOperator(Mode)));
    D.Cairo->cairo_set_source_surface(D.CairoContext, Source, 0, 0);
    D.Cairo->cairo_paint_with_alpha(D.CairoContext, Unit(Alpha));
  });
  D.BlendMode = mode;
}

void TPDFCairoBackEnd::CairoBeginKnockout(cairo_surface_t* MaskSurface, cairo_surface_t* BackdropSurface,
                                          cairo_t* MaskContext, cairo_t* BackdropContext, bool WhiteBackdrop) {
  if (!MaskSurface || !BackdropSurface) return;
  KnockoutActive = true;
  if (WhiteBackdrop)
    D.Cairo->cairo_set_source_rgba(BackdropContext, 1, 1, 1, 1);
  else
    D.Cairo->cairo_set_source_surface(BackdropContext, D.CairoSurface, 0, 0);
  D.Cairo->cairo_paint(BackdropContext);
  KnockoutBackdrop = BackdropSurface;
  KnockoutBackdropContext = BackdropContext;
  KnockoutMask = MaskSurface;
  KnockoutMaskContext = MaskContext;
  D.Cairo->cairo_set_source_rgba(MaskContext, 0, 0, 0, 0);
  D.Cairo->cairo_set_operator(MaskContext, CAIRO_OPERATOR_SOURCE);
  D.Cairo->cairo_paint(MaskContext);
}

void TPDFCairoBackEnd::CairoEndKnockout(cairo_surface_t* Surface, cairo_t* Context) {
  KnockoutActive = false;
  KnockoutBackdrop = KnockoutMask = nullptr;
  KnockoutBackdropContext = KnockoutMaskContext = nullptr;
  D.CairoSurface = Surface;
  D.CairoContext = Context;
}

bool TPDFCairoBackEnd::CairoSwapTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save) {
  cairo_surface_t* surface = D.Cairo->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  const cairo_status_t status = D.Cairo->cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    D.Cairo->cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return false;
  }
  Save = {};
  Save.Image.Cairo = surface;
  Save.Surface = D.CairoSurface;
  Save.Context = D.CairoContext;
  Save.KnockoutActive = KnockoutActive;
  Save.SoftMask = CairoSoftMask;
  Save.ClipPending = D.ClipPending;
  Save.CurrentX = D.CurrentX;
  Save.CurrentY = D.CurrentY;
  D.CairoSurface = surface;
  D.CairoContext = D.Cairo->cairo_create(surface);
  // A knockout group or soft mask the page is in does not reach into the new surface: both are in
  // the page's pixels.
  CairoSoftMask = nullptr;
  KnockoutActive = false;
  D.ClipPending = false;
  return true;
}

void TPDFCairoBackEnd::CairoPutTargetBack(TPDFCellTargetSave& Save) {
  D.Cairo->cairo_destroy(D.CairoContext);
  CairoClearMask();  // anything set while the surface was drawn
  CairoSoftMask = Save.SoftMask;
  D.CairoSurface = Save.Surface;
  D.CairoContext = Save.Context;
  KnockoutActive = Save.KnockoutActive;
  D.ClipPending = Save.ClipPending;
  D.CurrentX = Save.CurrentX;
  D.CurrentY = Save.CurrentY;
}

int64_t TPDFCairoBackEnd::CompositionPixels(int64_t Visible) {
  if (!D.Cairo || !D.CairoSurface) return Visible;
  return int64_t(std::max(D.Cairo->cairo_image_surface_get_width(D.CairoSurface), 1)) *
         std::max(D.Cairo->cairo_image_surface_get_height(D.CairoSurface), 1);
}

bool TPDFCairoBackEnd::CairoBeginMask(TPDFCellTargetSave& Save) {
  if (!D.CairoContext) return false;
  const int w = std::max(D.Cairo->cairo_image_surface_get_width(D.CairoSurface), 1);
  const int h = std::max(D.Cairo->cairo_image_surface_get_height(D.CairoSurface), 1);
  // The group is drawn without the mask it is to replace.
  return CairoSwapTarget(w, h, Save);
}

void TPDFCairoBackEnd::CairoPaintBackdrop(const double (&Backdrop)[3]) {
  if (!D.CairoContext) return;
  D.Cairo->cairo_set_source_rgba(D.CairoContext, Unit(Backdrop[0]), Unit(Backdrop[1]), Unit(Backdrop[2]), 1);
  D.Cairo->cairo_paint(D.CairoContext);
}

cairo_surface_t* TPDFCairoBackEnd::CairoEndMask(TPDFCellTargetSave& Save, bool Luminosity,
                                                NPLRSoftMaskTransferFunc Transfer, void* Closure) {
  cairo_surface_t* group = Save.Image.Cairo;
  if (group == nullptr) return nullptr;
  CairoPutTargetBack(Save);
  Save.Image = {};
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*D.Cairo, group};
  if (Transfer == nullptr) return nullptr;
  D.Cairo->cairo_surface_flush(group);
  const int w = D.Cairo->cairo_image_surface_get_width(group), h = D.Cairo->cairo_image_surface_get_height(group);
  cairo_surface_t* mask = D.Cairo->cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  const cairo_status_t status = D.Cairo->cairo_surface_status(mask);
  if (status != CAIRO_STATUS_SUCCESS) {
    D.Cairo->cairo_surface_destroy(mask);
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
  const uint8_t* from = D.Cairo->cairo_image_surface_get_data(group);
  uint8_t* to = D.Cairo->cairo_image_surface_get_data(mask);
  const int fromStride = D.Cairo->cairo_image_surface_get_stride(group);
  const int toStride = D.Cairo->cairo_image_surface_get_stride(mask);
  if (from != nullptr && to != nullptr) {
    D.Cairo->cairo_surface_flush(mask);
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
    D.Cairo->cairo_surface_mark_dirty(mask);
  }
  return mask;
}

void TPDFCairoBackEnd::CairoMaskOutsideBox(cairo_surface_t* Mask, const TPDFMatrix& M, const double (&Box)[4],
                                           double Value) {
  if (!D.Cairo || Mask == nullptr || !Usable(M)) return;
  cairo_t* c = D.Cairo->cairo_create(Mask);
  const int w = D.Cairo->cairo_image_surface_get_width(Mask), h = D.Cairo->cairo_image_surface_get_height(Mask);
  // The whole surface less the box, by the even-odd rule.
  D.Cairo->cairo_rectangle(c, 0, 0, w, h);
  const double x[4] = {Box[0], Box[0], Box[2], Box[2]}, y[4] = {Box[1], Box[3], Box[3], Box[1]};
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(M, {x[i], y[i]}, p);
    const double px = std::clamp(p.x, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    const double py = std::clamp(p.y, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    i == 0 ? D.Cairo->cairo_move_to(c, px, py) : D.Cairo->cairo_line_to(c, px, py);
  }
  D.Cairo->cairo_close_path(c);
  D.Cairo->cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
  D.Cairo->cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  D.Cairo->cairo_set_source_rgba(c, 0, 0, 0, Unit(Value));
  D.Cairo->cairo_fill(c);
  D.Cairo->cairo_destroy(c);
  D.Cairo->cairo_surface_flush(Mask);
}

cairo_surface_t* TPDFCairoBackEnd::CairoHoldMask() {
  cairo_surface_t* mask = CairoSoftMask;
  CairoSoftMask = nullptr;
  return mask;
}

void TPDFCairoBackEnd::CairoSetMask(cairo_surface_t* Mask) {
  if (CairoSoftMask && D.Cairo) D.Cairo->cairo_surface_destroy(CairoSoftMask);
  CairoSoftMask = Mask;
}

// ------------------------------------------------------------------ paths and clipping

void TPDFCairoBackEnd::NewPath() {
  const cairo_fill_rule_t rule = D.FillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
  D.Cairo->cairo_set_fill_rule(D.CairoContext, rule);
  D.Cairo->cairo_new_path(D.CairoContext);
  if (KnockoutActive) {
    D.Cairo->cairo_set_fill_rule(KnockoutMaskContext, rule);
    D.Cairo->cairo_new_path(KnockoutMaskContext);
  }
}

void TPDFCairoBackEnd::MoveTo(double X, double Y) {
  CairoPath([&](cairo_t* c) { D.Cairo->cairo_move_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
}

void TPDFCairoBackEnd::LineTo(double X, double Y) {
  CairoPath([&](cairo_t* c) { D.Cairo->cairo_line_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
}

void TPDFCairoBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  CairoPath([&](cairo_t* c) {
    D.Cairo->cairo_curve_to(c, CairoCoordinate(X1), CairoCoordinate(Y1), CairoCoordinate(X2), CairoCoordinate(Y2),
                            CairoCoordinate(X3), CairoCoordinate(Y3));
  });
}

void TPDFCairoBackEnd::ClosePath() {
  CairoPath([&](cairo_t* c) { D.Cairo->cairo_close_path(c); });
}

void TPDFCairoBackEnd::Paint(int Paint) { PaintCairo(Paint); }

uint32_t TPDFCairoBackEnd::GlyphMaskMode() {
  // Knockout groups and soft masks take the shape of each paint: those keep the outline road.
  if (D.CairoContext == nullptr || KnockoutActive || CairoSoftMask != nullptr || D.BlendMode != 0) return 0;
  return uint32_t(TPDFVantrel::BackEndCairo) << 16;
}

bool TPDFCairoBackEnd::RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
  TCairoDLL& C = *D.Cairo;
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

bool TPDFCairoBackEnd::PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y) {
  TCairoDLL& C = *D.Cairo;
  cairo_t* c = D.CairoContext;
  // cairo only reads the mask: the surface borrows the kept bytes for this paint.
  cairo_surface_t* s = C.cairo_image_surface_create_for_data(const_cast<uint8_t*>(Mask.Bits.data()), CAIRO_FORMAT_A8,
                                                             Mask.Width, Mask.Height, Mask.Stride);
  const bool made = C.cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (made) {
    C.cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    CairoSolidSource(D.FillColor, D.FillAlpha);
    C.cairo_mask_surface(c, s, X, Y);
  }
  C.cairo_surface_destroy(s);
  return made;
}

void TPDFCairoBackEnd::SetFillRule(uint8_t Rule) {
  if (Rule == 1 || Rule == 2)
    D.Cairo->cairo_set_fill_rule(D.CairoContext, Rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void TPDFCairoBackEnd::EndPath() {
  if (D.ClipPending)
    D.Cairo->cairo_clip(D.CairoContext);
  else
    D.Cairo->cairo_new_path(D.CairoContext);
  if (KnockoutActive) D.Cairo->cairo_new_path(KnockoutMaskContext);
}

void TPDFCairoBackEnd::SaveState() {
  D.Cairo->cairo_save(D.CairoContext);
  cairoMasks_.push_back(CairoSoftMask ? D.Cairo->cairo_surface_reference(CairoSoftMask) : nullptr);
}

void TPDFCairoBackEnd::RestoreState() {
  D.Cairo->cairo_restore(D.CairoContext);
  // A restore without a save leaves the mask as it is.
  if (!cairoMasks_.empty()) {
    CairoClearMask();
    CairoSoftMask = cairoMasks_.back();
    cairoMasks_.pop_back();
  }
}

bool TPDFCairoBackEnd::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (!D.CairoContext) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  D.Cairo->cairo_path_extents(D.CairoContext, &x1, &y1, &x2, &y2);
  const double w = std::isfinite(D.LineWidth) ? std::max(D.LineWidth, 1.0) : 1.0;
  R = {float(x1 - w), float(y1 - w), float(x2 - x1 + 2 * w), float(y2 - y1 + 2 * w)};
  return true;
}

bool TPDFCairoBackEnd::GetVisibleClipBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (!D.CairoContext) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  D.Cairo->cairo_clip_extents(D.CairoContext, &x1, &y1, &x2, &y2);
  R = {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
  return true;
}

bool TPDFCairoBackEnd::PathOverClip() {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  D.Cairo->cairo_clip_extents(D.CairoContext, &x1, &y1, &x2, &y2);
  D.NewPath();
  D.MoveTo(x1, y1);
  D.LineTo(x2, y1);
  D.LineTo(x2, y2);
  D.LineTo(x1, y2);
  D.ClosePath();
  return true;
}

void TPDFCairoBackEnd::DrawImageData(platform::TStream& Data, double, double, double, double, double, double) {
  DrawImageDataCairo(Data);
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

bool TPDFCairoBackEnd::BeginSoftMask(const TPDFSoftMaskRequest& Request) {
  if (Request.Mask == nullptr) return false;
  TMaskFrame m;
  m.Request = Request;
  const double(&box)[4] = Request.Box;
  if (!CairoBeginMask(m.Save)) return false;
  masks_.push_back(m);
  // cairo takes the box in device pixels.
  if (Request.HasBox) D.ClipToBox(Request.Matrix, box[0], box[1], box[2], box[3]);
  if (Request.Mask->Kind == 1) CairoPaintBackdrop(Request.Backdrop);
  return true;
}

void TPDFCairoBackEnd::EndSoftMask(bool Drawn, const TPDFMatrix& Placement) {
  if (masks_.empty()) return;
  TMaskFrame m = masks_.back();
  masks_.pop_back();
  TVPLSoftmask& mask = *m.Request.Mask;
  // Only a group that ended in an error is put back unmasked.
  if (!Drawn) {
    CairoEndMask(m.Save, false, nullptr, nullptr);
    return;
  }
  cairo_surface_t* made = CairoEndMask(m.Save, mask.Kind == 1, NPLRSoftMaskTransfer, &mask);
  // Outside the box the mask is what the group is composited on, taken as it is: the backdrop's
  // luminosity, or nothing for an alpha mask; the transfer is not applied there.
  if (m.Request.HasBox && made) {
    const double(&b)[3] = m.Request.Backdrop;
    const double outside = mask.Kind == 1 ? (77 * b[0] + 150 * b[1] + 29 * b[2]) / 256.0 : 0.0;
    CairoMaskOutsideBox(made, Placement, m.Request.Box, outside);
  }
  if (pendingMask_) D.Cairo->cairo_surface_destroy(pendingMask_);
  pendingMask_ = made;
}

void TPDFCairoBackEnd::ApplySoftMask() {
  // A mask takes effect once the state saved for drawing it is restored, which would otherwise
  // bring back the mask in force before.
  if (pendingMask_) CairoSetMask(pendingMask_);
  pendingMask_ = nullptr;
}

bool TPDFCairoBackEnd::BeginPatternCell(int32_t Width, int32_t Height) {
  TPDFCellTargetSave save;
  if (!D.CairoContext || !CairoSwapTarget(Width, Height, save)) return false;
  cellFrames_.push_back(save);
  return true;
}

TPDFCellImage TPDFCairoBackEnd::EndPatternCell(uint32_t*) {
  if (cellFrames_.empty()) return {};
  TPDFCellTargetSave save = cellFrames_.back();
  cellFrames_.pop_back();
  if (!save.Image) return {};
  CairoPutTargetBack(save);
  D.Cairo->cairo_surface_flush(save.Image.Cairo);
  return save.Image;
}

}  // namespace engine
