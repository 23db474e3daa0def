// The cairo back end of the drawing device: the page is drawn in device pixels on an image surface
// over the target bitmap's own pixels, with cairo's transformation left at the identity except while
// an image is painted.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engine/codecs/JPEG.h"
#include "engine/codecs/PNG.h"
#include "engine/render/devices/LibraryPatternPaint.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

double Unit(double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 1.0; }

// A transformation cairo accepts: finite and invertible. cairo puts a context that is given any
// other into an error state for good, which would end the page's drawing.
bool Usable(const TPDFMatrix& M) {
  const double det = M.a * M.d - M.b * M.c;
  return std::isfinite(M.a) && std::isfinite(M.b) && std::isfinite(M.c) && std::isfinite(M.d) && std::isfinite(M.e) &&
         std::isfinite(M.f) && std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Encoded image bytes as PNG for cairo: BMP and JPEG are converted, anything else is nil (the data
// is then read as it is; cairo reads PNG only).
std::unique_ptr<platform::TMemoryStream> ImageDataToPNG(platform::TStream& Data) {
  uint8_t sig[2] = {0, 0};
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t n = Data.Read(sig, 2);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (n < 2) return nullptr;
  platform::TBitmap bitmap;
  if (sig[0] == 'B' && sig[1] == 'M') {
    bitmap.LoadFromStream(Data);
  } else if (sig[0] == 0xFF && sig[1] == 0xD8) {
    TPDFJPEGImage jpeg;
    jpeg.LoadFromStream(Data);
    jpeg.AssignTo(bitmap);
  } else {
    return nullptr;
  }
  auto png = std::make_unique<platform::TMemoryStream>();
  TPNGWriter writer(&bitmap);
  writer.SaveToStream(*png);
  png->Seek(0, platform::TSeekOrigin::soBeginning);
  return png;
}

}  // namespace

void TPDFVantrel::BeginCairo(gdi::HDC DC, const std::u16string& LibraryPath, bool ClearToWhite) {
  auto table = std::make_unique<TCairoDLL>();
  if (!table->Load(LibraryPath)) return;
  const gdi::TDcTarget target = gdi::DcTarget(DC);
  if (target.Bits == nullptr || target.BitCount != 32 || target.BottomUp || target.Width <= 0 || target.Height <= 0)
    return;
  cairo_surface_t* surface = table->cairo_image_surface_create_for_data(target.Bits, CAIRO_FORMAT_RGB24, target.Width,
                                                                        target.Height, target.Stride);
  const cairo_status_t status = table->cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    table->cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return;
  }
  Cairo = std::move(table);
  BackEnd = BackEndCairo;
  CairoSurface = surface;
  CairoContext = Cairo->cairo_create(surface);
  if (ClearToWhite) {
    Cairo->cairo_set_source_rgba(CairoContext, 1, 1, 1, 1);
    Cairo->cairo_paint(CairoContext);
  }
}

void TPDFVantrel::ReleaseCairo() {
  if (!Cairo) return;
  DropCells();
  CairoClearMask();
  for (cairo_surface_t* mask : cairoMasks_) Cairo->cairo_surface_destroy(mask);
  cairoMasks_.clear();
  if (CairoContext) Cairo->cairo_destroy(CairoContext);
  if (CairoSurface) {
    // The pixels are the bitmap's: they must be complete before anyone reads them.
    Cairo->cairo_surface_flush(CairoSurface);
    Cairo->cairo_surface_destroy(CairoSurface);
  }
  CairoContext = nullptr;
  CairoSurface = nullptr;
  Cairo.reset();
}

void TPDFVantrel::CairoSolidSource(int32_t Color, double Alpha) {
  const uint32_t c = uint32_t(Color);
  Cairo->cairo_set_source_rgba(CairoContext, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                               Unit(Alpha));
}

void TPDFVantrel::CairoStrokeState() {
  cairo_t* c = CairoContext;
  // Pens draw at least one pixel wide, as on the other back ends.
  const double width = std::isfinite(LineWidth) ? std::clamp(LineWidth, 1.0, gdi::kCairoCoordinateLimit) : 1.0;
  Cairo->cairo_set_line_width(c, width);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  Cairo->cairo_set_line_cap(c, LineCap >= 0 && LineCap <= 2 ? caps[LineCap] : CAIRO_LINE_CAP_BUTT);
  Cairo->cairo_set_line_join(c, LineJoin >= 0 && LineJoin <= 2 ? joins[LineJoin] : CAIRO_LINE_JOIN_MITER);
  Cairo->cairo_set_miter_limit(c, std::isfinite(MiterLimit) && MiterLimit >= 1 ? MiterLimit : 10);
  // The pen dash counts in pen widths (at least a pixel) and carries the square caps' extra length,
  // which cairo's caps add by themselves.
  std::vector<double> dashes;
  double total = 0;
  const double capExtra = LineCap == 2 ? width : 0;
  for (size_t i = 0; i < PenDash.size(); ++i) {
    double d = double(PenDash[i]) * width + (i % 2 == 0 ? -capExtra : capExtra);
    d = std::isfinite(d) ? std::clamp(d, 0.0, gdi::kCairoCoordinateLimit) : 0;
    dashes.push_back(d);
    total += d;
  }
  // An all-zero dash is an error to cairo (one that would stop the context): it draws solid here.
  if (total > 0) {
    const double phase = std::isfinite(PenDashPhase) ? PenDashPhase * width : 0;
    Cairo->cairo_set_dash(c, dashes.data(), int(dashes.size()), phase);
  } else {
    Cairo->cairo_set_dash(c, nullptr, 0, 0);
  }
}

void TPDFVantrel::CairoKnockoutShape() {
  cairo_t* m = KnockoutMaskContext;
  Cairo->cairo_set_operator(m, CAIRO_OPERATOR_OVER);
  Cairo->cairo_set_source_rgba(m, 0, 0, 0, 1);
  Cairo->cairo_fill(m);
}

void TPDFVantrel::CairoKnockoutStep() {
  // The shape becomes opaque in the mask; the group's backdrop is put back under it on the target;
  // the mask is cleared again for the next shape.
  CairoKnockoutShape();
  CairoKnockoutPutBack();
}

void TPDFVantrel::CairoKnockoutPutBack() {
  if (!KnockoutActive) return;
  cairo_t* m = KnockoutMaskContext;
  Cairo->cairo_set_operator(CairoContext, CAIRO_OPERATOR_SOURCE);
  Cairo->cairo_set_source_surface(CairoContext, KnockoutBackdrop, 0, 0);
  Cairo->cairo_mask_surface(CairoContext, KnockoutMask, 0, 0);
  Cairo->cairo_set_source_rgba(m, 0, 0, 0, 0);
  Cairo->cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
  Cairo->cairo_paint(m);
}

template <typename F>
void TPDFVantrel::CairoMasked(F&& Paint) {
  if (CairoSoftMask == nullptr) return Paint();
  cairo_t* c = CairoContext;
  Cairo->cairo_push_group(c);
  Paint();
  Cairo->cairo_pop_group_to_source(c);
  Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(BlendMode)));
  Cairo->cairo_mask_surface(c, CairoSoftMask, 0, 0);
}

void TPDFVantrel::PaintCairo(int Paint) {
  cairo_t* c = CairoContext;
  if ((Paint & 1) && KnockoutActive) KnockoutDeferred ? CairoKnockoutShape() : CairoKnockoutStep();
  CairoMasked([&] { PaintCairoSources(Paint); });
  if (ClipPending) {
    Cairo->cairo_clip(c);
    ClipPending = false;
  }
  if (KnockoutActive) Cairo->cairo_new_path(KnockoutMaskContext);
}

void TPDFVantrel::PaintCairoSources(int Paint) {
  cairo_t* c = CairoContext;
  Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(BlendMode)));
  const bool fillCells = FillPattern && FillPattern->Kind == TVPLPattern::KindTiling;
  const bool strokeCells = StrokePattern && StrokePattern->Kind == TVPLPattern::KindTiling;
  if ((Paint & 1) && fillCells) {
    PaintCairoCells(false, Paint == 3 || ClipPending);
  } else if (Paint & 1) {
    if (!(FillPattern && SetCairoPatternSource(FillPattern, FillAlpha))) CairoSolidSource(FillColor, FillAlpha);
    if (Paint == 3 || ClipPending)
      Cairo->cairo_fill_preserve(c);
    else if (Cairo->cairo_status(c) == CAIRO_STATUS_SUCCESS)
      Cairo->cairo_fill(c);
  }
  if ((Paint & 2) && strokeCells) {
    CairoStrokeState();
    PaintCairoCells(true, ClipPending);
  } else if (Paint & 2) {
    if (!(StrokePattern && SetCairoPatternSource(StrokePattern, StrokeAlpha)))
      CairoSolidSource(StrokeColor, StrokeAlpha);
    CairoStrokeState();
    if (ClipPending)
      Cairo->cairo_stroke_preserve(c);
    else
      Cairo->cairo_stroke(c);
  }
}

void TPDFVantrel::PaintCairoCells(bool Stroke, bool KeepPath) {
  cairo_t* c = CairoContext;
  const double alpha = Unit(Stroke ? StrokeAlpha : FillAlpha);
  for (const TPDFPatternCell& cell : Stroke ? StrokeCells : FillCells) {
    if (!cell.Image.Cairo || !Usable(cell.ToDevice)) continue;
    // The context draws in device pixels: the source maps them back to the cell's pixels.
    cairo_matrix_t m{cell.ToDevice.a, cell.ToDevice.b, cell.ToDevice.c,
                     cell.ToDevice.d, cell.ToDevice.e, cell.ToDevice.f};
    if (Cairo->cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) continue;
    cairo_pattern_t* source = Cairo->cairo_pattern_create_for_surface(cell.Image.Cairo);
    Cairo->cairo_pattern_set_extend(source, cell.Tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    Cairo->cairo_pattern_set_matrix(source, &m);
    if (alpha >= 1) {
      Cairo->cairo_set_source(c, source);
      Stroke ? Cairo->cairo_stroke_preserve(c) : Cairo->cairo_fill_preserve(c);
    } else if (!Stroke) {
      // The shape cuts the cells, which then show at the fill's alpha; no surface the size of the
      // page is needed for that.
      Cairo->cairo_save(c);
      Cairo->cairo_set_source(c, source);
      Cairo->cairo_clip_preserve(c);
      Cairo->cairo_paint_with_alpha(c, alpha);
      Cairo->cairo_restore(c);
    } else {
      Cairo->cairo_push_group(c);
      Cairo->cairo_set_source(c, source);
      Cairo->cairo_stroke_preserve(c);
      Cairo->cairo_pop_group_to_source(c);
      Cairo->cairo_paint_with_alpha(c, alpha);
    }
    Cairo->cairo_pattern_destroy(source);
  }
  if (!KeepPath) Cairo->cairo_new_path(c);
}

bool TPDFVantrel::SetCairoPatternSource(TVPLPattern* Pattern, double Alpha) {
  if (Pattern == nullptr || !Cairo || CairoContext == nullptr) return false;
  // The renderer placed each paint's pattern space on the device when it set the paint.
  const TPDFMatrix& toDevice = Pattern == StrokePattern ? StrokePatternMatrix : FillPatternMatrix;
  return CairoPatternSource(*Cairo, CairoContext, *Pattern, toDevice, Alpha);
}

// ------------------------------------------------------------------ images

void TPDFVantrel::DrawImageDataCairo(platform::TStream& Data) {
  std::unique_ptr<platform::TMemoryStream> png;
  try {
    png = ImageDataToPNG(Data);
  } catch (const platform::Exception&) {
    return;  // data that does not decode draws nothing
  }
  platform::TStream& source = png ? static_cast<platform::TStream&>(*png) : Data;
  source.Seek(0, platform::TSeekOrigin::soBeginning);
  cairo_surface_t* image = Cairo->cairo_image_surface_create_from_png_stream(CairoReadStream, &source);
  png.reset();
  const cairo_status_t status = Cairo->cairo_surface_status(image);
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*Cairo, image};
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (status != CAIRO_STATUS_SUCCESS) return;
  const int w = Cairo->cairo_image_surface_get_width(image), h = Cairo->cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0 || !Usable(Matrix)) return;
  cairo_t* c = CairoContext;
  const cairo_matrix_t m{Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f};
  CairoMasked([&] {
    Cairo->cairo_save(c);
    Cairo->cairo_set_matrix(c, &m);
    // Pixel (u, v) lands on (u / w, 1 - v / h) of the unit square.
    const cairo_matrix_t unit{1.0 / w, 0, 0, -1.0 / h, 0, 1};
    Cairo->cairo_transform(c, &unit);
    Cairo->cairo_set_operator(c, cairo_operator_t(TCairoDLL::BlendModeToOperator(BlendMode)));
    Cairo->cairo_set_source_surface(c, image, 0, 0);
    Cairo->cairo_paint_with_alpha(c, Unit(FillAlpha));
    Cairo->cairo_restore(c);
  });
}

// ------------------------------------------------------------------ groups

void TPDFVantrel::CairoBeginGroup(cairo_surface_t*& SavedSurface, cairo_surface_t*& NewSurface, cairo_t*& SavedContext,
                                  cairo_t*& NewContext, bool AlphaOnly) {
  SavedSurface = CairoSurface;
  SavedContext = CairoContext;
  NewSurface = nullptr;
  NewContext = nullptr;
  if (BackEnd != BackEndCairo) return;
  // The group covers the whole target, whatever its size, so that nothing drawn on the page is lost.
  const int w = Cairo->cairo_image_surface_get_width(CairoSurface);
  const int h = Cairo->cairo_image_surface_get_height(CairoSurface);
  NewSurface = Cairo->cairo_surface_create_similar(
      CairoSurface, AlphaOnly ? CAIRO_CONTENT_ALPHA : CAIRO_CONTENT_COLOR_ALPHA, std::max(w, 1), std::max(h, 1));
  if (Cairo->cairo_surface_status(NewSurface) == CAIRO_STATUS_NO_MEMORY) {
    Cairo->cairo_surface_destroy(NewSurface);
    NewSurface = nullptr;
    throw std::bad_alloc();
  }
  NewContext = Cairo->cairo_create(NewSurface);
  CairoSurface = NewSurface;
  CairoContext = NewContext;
}

void TPDFVantrel::CairoSetTarget(cairo_surface_t* Surface, cairo_t* Context) {
  CairoSurface = Surface;
  CairoContext = Context;
}

void TPDFVantrel::CairoFreeGroup(cairo_surface_t* Surface, cairo_t* Context) {
  if (!Cairo) return;
  if (Context) Cairo->cairo_destroy(Context);
  if (Surface) Cairo->cairo_surface_destroy(Surface);
}

void TPDFVantrel::CairoPaintMasked(cairo_surface_t* Mask, cairo_surface_t* Source) {
  if (BackEnd != BackEndCairo || !Mask || !Source) return;
  Cairo->cairo_set_source_rgba(CairoContext, 1, 1, 1, 1);
  Cairo->cairo_mask_surface(CairoContext, Mask, 0, 0);
  Cairo->cairo_set_source_surface(CairoContext, Source, 0, 0);
  Cairo->cairo_mask_surface(CairoContext, Mask, 0, 0);
}

void TPDFVantrel::CairoPaintGroup(cairo_surface_t* Source, double Alpha, uint8_t Mode) {
  if (BackEnd != BackEndCairo || !Source) return;
  const uint8_t mode = BlendMode;
  BlendMode = Mode;
  CairoMasked([&] {
    Cairo->cairo_set_operator(CairoContext, cairo_operator_t(TCairoDLL::BlendModeToOperator(Mode)));
    Cairo->cairo_set_source_surface(CairoContext, Source, 0, 0);
    Cairo->cairo_paint_with_alpha(CairoContext, Unit(Alpha));
  });
  BlendMode = mode;
}

void TPDFVantrel::CairoBeginKnockout(cairo_surface_t* MaskSurface, cairo_surface_t* BackdropSurface,
                                     cairo_t* MaskContext, cairo_t* BackdropContext, bool WhiteBackdrop) {
  if (BackEnd != BackEndCairo || !MaskSurface || !BackdropSurface) return;
  KnockoutActive = true;
  if (WhiteBackdrop)
    Cairo->cairo_set_source_rgba(BackdropContext, 1, 1, 1, 1);
  else
    Cairo->cairo_set_source_surface(BackdropContext, CairoSurface, 0, 0);
  Cairo->cairo_paint(BackdropContext);
  KnockoutBackdrop = BackdropSurface;
  KnockoutBackdropContext = BackdropContext;
  KnockoutMask = MaskSurface;
  KnockoutMaskContext = MaskContext;
  Cairo->cairo_set_source_rgba(MaskContext, 0, 0, 0, 0);
  Cairo->cairo_set_operator(MaskContext, CAIRO_OPERATOR_SOURCE);
  Cairo->cairo_paint(MaskContext);
}

void TPDFVantrel::CairoEndKnockout(cairo_surface_t* Surface, cairo_t* Context) {
  KnockoutActive = false;
  KnockoutBackdrop = KnockoutMask = nullptr;
  KnockoutBackdropContext = KnockoutMaskContext = nullptr;
  CairoSurface = Surface;
  CairoContext = Context;
}

// ------------------------------------------------------------------ soft masks

bool TPDFVantrel::CairoSwapTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save) {
  cairo_surface_t* surface = Cairo->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  const cairo_status_t status = Cairo->cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    Cairo->cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return false;
  }
  Save = {};
  Save.Image.Cairo = surface;
  Save.Surface = CairoSurface;
  Save.Context = CairoContext;
  Save.KnockoutActive = KnockoutActive;
  Save.SoftMask = CairoSoftMask;
  Save.ClipPending = ClipPending;
  Save.CurrentX = CurrentX;
  Save.CurrentY = CurrentY;
  CairoSurface = surface;
  CairoContext = Cairo->cairo_create(surface);
  // A knockout group or soft mask the page is in does not reach into the new surface: both are in
  // the page's pixels.
  CairoSoftMask = nullptr;
  KnockoutActive = false;
  ClipPending = false;
  return true;
}

void TPDFVantrel::CairoPutTargetBack(TPDFCellTargetSave& Save) {
  Cairo->cairo_destroy(CairoContext);
  CairoClearMask();  // anything set while the surface was drawn
  CairoSoftMask = Save.SoftMask;
  CairoSurface = Save.Surface;
  CairoContext = Save.Context;
  KnockoutActive = Save.KnockoutActive;
  ClipPending = Save.ClipPending;
  CurrentX = Save.CurrentX;
  CurrentY = Save.CurrentY;
}

bool TPDFVantrel::CairoBeginMask(TPDFCellTargetSave& Save) {
  if (BackEnd != BackEndCairo || !CairoContext) return false;
  const int w = std::max(Cairo->cairo_image_surface_get_width(CairoSurface), 1);
  const int h = std::max(Cairo->cairo_image_surface_get_height(CairoSurface), 1);
  // The group is drawn without the mask it is to replace.
  return CairoSwapTarget(w, h, Save);
}

void TPDFVantrel::CairoPaintBackdrop(const double (&Backdrop)[3]) {
  if (BackEnd != BackEndCairo || !CairoContext) return;
  Cairo->cairo_set_source_rgba(CairoContext, Unit(Backdrop[0]), Unit(Backdrop[1]), Unit(Backdrop[2]), 1);
  Cairo->cairo_paint(CairoContext);
}

cairo_surface_t* TPDFVantrel::CairoEndMask(TPDFCellTargetSave& Save, bool Luminosity, NPLRSoftMaskTransferFunc Transfer,
                                           void* Closure) {
  cairo_surface_t* group = Save.Image.Cairo;
  if (group == nullptr) return nullptr;
  CairoPutTargetBack(Save);
  Save.Image = {};
  struct TFree {
    TCairoDLL& C;
    cairo_surface_t* S;
    ~TFree() { C.cairo_surface_destroy(S); }
  } free{*Cairo, group};
  if (Transfer == nullptr) return nullptr;
  Cairo->cairo_surface_flush(group);
  const int w = Cairo->cairo_image_surface_get_width(group), h = Cairo->cairo_image_surface_get_height(group);
  cairo_surface_t* mask = Cairo->cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  const cairo_status_t status = Cairo->cairo_surface_status(mask);
  if (status != CAIRO_STATUS_SUCCESS) {
    Cairo->cairo_surface_destroy(mask);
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
  const uint8_t* from = Cairo->cairo_image_surface_get_data(group);
  uint8_t* to = Cairo->cairo_image_surface_get_data(mask);
  const int fromStride = Cairo->cairo_image_surface_get_stride(group);
  const int toStride = Cairo->cairo_image_surface_get_stride(mask);
  if (from != nullptr && to != nullptr) {
    Cairo->cairo_surface_flush(mask);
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
    Cairo->cairo_surface_mark_dirty(mask);
  }
  return mask;
}

void TPDFVantrel::CairoMaskOutsideBox(cairo_surface_t* Mask, const TPDFMatrix& M, const double (&Box)[4],
                                      double Value) {
  if (!Cairo || Mask == nullptr || !Usable(M)) return;
  cairo_t* c = Cairo->cairo_create(Mask);
  const int w = Cairo->cairo_image_surface_get_width(Mask), h = Cairo->cairo_image_surface_get_height(Mask);
  // The whole surface less the box, by the even-odd rule.
  Cairo->cairo_rectangle(c, 0, 0, w, h);
  const double x[4] = {Box[0], Box[0], Box[2], Box[2]}, y[4] = {Box[1], Box[3], Box[3], Box[1]};
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(M, {x[i], y[i]}, p);
    const double px = std::clamp(p.x, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    const double py = std::clamp(p.y, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
    i == 0 ? Cairo->cairo_move_to(c, px, py) : Cairo->cairo_line_to(c, px, py);
  }
  Cairo->cairo_close_path(c);
  Cairo->cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
  Cairo->cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  Cairo->cairo_set_source_rgba(c, 0, 0, 0, Unit(Value));
  Cairo->cairo_fill(c);
  Cairo->cairo_destroy(c);
  Cairo->cairo_surface_flush(Mask);
}

cairo_surface_t* TPDFVantrel::CairoHoldMask() {
  cairo_surface_t* mask = CairoSoftMask;
  CairoSoftMask = nullptr;
  return mask;
}

void TPDFVantrel::CairoSetMask(cairo_surface_t* Mask) {
  if (CairoSoftMask && Cairo) Cairo->cairo_surface_destroy(CairoSoftMask);
  CairoSoftMask = Mask;
}

}  // namespace engine
