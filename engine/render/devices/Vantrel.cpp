#include "engine/render/devices/Vantrel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/ImageCoding.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Paths.h"
#include "platform/graphics/Graphics.h"
#include "platform/win32/Modules.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace gdi = platform::gdi;

namespace {
std::atomic<uint64_t> deviceSerial{0};
}

TPDFVantrel::TPDFVantrel() : Serial(++deviceSerial), ClipRegions(100, nullptr) {}

TPDFVantrel::~TPDFVantrel() {
  if (pendingMask_ && Cairo) Cairo->cairo_surface_destroy(pendingMask_);
  ReleaseCairo();
  ReleaseNPLR();
  ReleaseGDIPlus();
  if (canvasDC_) gdi::DeleteBitmapDC(canvasDC_);
}

void TPDFVantrel::ReleaseGDIPlus() {
  if (!GDIPlus) return;
  // Without the delete entry the stand-in reclaims fonts when GDI+ shuts down.
  if (GDIPlus->GdipDeleteFont)
    for (gp::GpFont* font : fonts_) GDIPlus->GdipDeleteFont(font);
  fonts_.clear();
  if (BackEnd == BackEndGDIPlus) {
    DropCells();
    if (Path) GDIPlus->GdipDeletePath(Path);
    for (int32_t i = 0; i < ClipRegionCount; ++i) GDIPlus->GdipDeleteRegion(ClipRegions[size_t(i)]);
    if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
    Path = nullptr;
    ClipRegionCount = 0;
    Graphics = nullptr;
  }
  // Codecs started without drawing are shut down here too, so that no start outlives the device.
  if (StartedGDIPlus) {
    if (Settings.SuppressBackgroundThread && NotificationUnhook) NotificationUnhook(HookToken);
    NotificationUnhook = nullptr;
    GDIPlus->GdiplusShutdown(GdiplusToken);
  }
  StartedGDIPlus = false;
  GdiplusToken = 0;
}

gdi::HDC TPDFVantrel::CanvasDC() {
  // A device drawing on a caller's DC that falls back to GDI draws on that DC.
  if (DCOutput && !Canvas) return OutputDC;
  if (!canvasDC_ && Canvas) canvasDC_ = gdi::CreateBitmapDC(Canvas->Bitmap());
  return canvasDC_;
}

void TPDFVantrel::BeginGDI(platform::TCanvas* ACanvas) {
  Canvas = ACanvas;
  BackEnd = BackEndGDI;
}

void TPDFVantrel::SetDCOutput(int32_t Width, int32_t Height, gdi::HDC DC) {
  DCOutput = true;
  DCOutputWidth = Width;
  DCOutputHeight = Height;
  OutputDC = DC;
}

void TPDFVantrel::GiveUpGDIPlus() {
  if (GDIPlus && StartedGDIPlus) GDIPlus->GdiplusShutdown(GdiplusToken);
  StartedGDIPlus = false;
  Graphics = nullptr;
  GdiplusToken = 0;
  BackEnd = BackEndGDI;
  GDIPlus.reset();
}

void TPDFVantrel::BeginGDIPlus(platform::TCanvas* ACanvas, const TGDIPlusSettings& ASettings) {
  GdiplusToken = 0;
  Graphics = nullptr;
  Settings = ASettings;
  StartedGDIPlus = false;
  GDIPlus = std::make_unique<TNVPLGDIPlus>();
  Canvas = ACanvas;
  BackEnd = BackEndGDIPlus;
  const std::u16string path = Settings.GDIPlusPath.empty() ? u"gdiplus.dll" : Settings.GDIPlusPath;
  if (GDIPlus->Load(path, Settings.ReuseLoadedGDIPlus) == 1) {
    char16_t file[2001];
    const auto n = platform::win32::GetModuleFileNameW(0, file, 2001);
    std::u16string folder(file, n);
    folder.erase(folder.find_last_of(u'/') + 1);
    GDIPlus->Load(folder + u"gdiplus.dll", Settings.ReuseLoadedGDIPlus);
  }
  if (GDIPlus->Status != 3) return GiveUpGDIPlus();
  gp::CLSID probe;
  bool start = Settings.GDIPlusStartupMode == 2 || (Settings.GDIPlusStartupMode == 1 && !GDIPlus->ModuleBorrowed);
  if (!start && !GDIPlus->GetEncoderClsid(u"image/bmp", probe)) start = true;
  if (start) {
    gp::GdiplusStartupInput input;
    input.SuppressBackgroundThread = Settings.SuppressBackgroundThread;
    gp::GdiplusStartupOutput output;
    int32_t status =
        GDIPlus->GdiplusStartup(&GdiplusToken, &input, Settings.SuppressBackgroundThread ? &output : nullptr);
    StartedGDIPlus = true;
    if (status == gp::Ok && Settings.SuppressBackgroundThread) {
      NotificationUnhook = output.NotificationUnhook;
      status = output.NotificationHook ? output.NotificationHook(&HookToken) : gp::GenericError;
    }
    if (status != gp::Ok) return GiveUpGDIPlus();
  }
  if (!GDIPlus->GetEncoderClsid(u"image/bmp", BmpEncoderClsid)) BmpEncoderClsid = {};
  if (!GDIPlus->GetEncoderClsid(u"image/png", PngEncoderClsid)) PngEncoderClsid = {};
  const gdi::HDC dc = DCOutput ? OutputDC : CanvasDC();
  if (GDIPlus->GdipCreateFromHDC(dc, &Graphics) != gp::Ok) return GiveUpGDIPlus();
  ApplyPathQuality();
  GDIPlus->GdipSetPageUnit(Graphics, gp::UnitPixel);
  Path = nullptr;
}

namespace {

// Sets the three modes in GDI+'s order, each override above 0 over the table's value unless the
// output forces high quality.
void ApplyQuality(TNVPLGDIPlus& G, gp::GpGraphics* Graphics, const TGDIPlusSettings& S, int32_t Smoothing,
                  int32_t Interpolation, int32_t PixelOffset) {
  if (!S.ForceHighQuality) {
    if (S.SmoothingModeOverride > 0) Smoothing = S.SmoothingModeOverride;
    if (S.InterpolationModeOverride > 0) Interpolation = S.InterpolationModeOverride;
    if (S.PixelOffsetModeOverride > 0) PixelOffset = S.PixelOffsetModeOverride;
  }
  G.GdipSetSmoothingMode(Graphics, gp::SmoothingMode(Smoothing));
  G.GdipSetInterpolationMode(Graphics, gp::InterpolationMode(Interpolation));
  G.GdipSetPixelOffsetMode(Graphics, gp::PixelOffsetMode(PixelOffset));
}

}  // namespace

void TPDFVantrel::ApplyPathQuality() {
  if (BackEnd != BackEndGDIPlus || !Graphics) return;
  if (Settings.ForceHighQuality)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 2, 2);
  else if (Settings.AntiAliasing)
    ApplyQuality(*GDIPlus, Graphics, Settings, 4, 4, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, 5, 4);
}

void TPDFVantrel::ApplyImageQuality(bool Blend) {
  if (BackEnd != BackEndGDIPlus || !Graphics || Settings.ForceHighQuality) return;
  if (Settings.SmoothImageScaling)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 6, 2);
  else if (Settings.AntiAliasing)
    // Nearest neighbour keeps enlarged pixels sharp, but shrinking with it keeps a sample of the pixels
    // and drops the rest (the thin lines of a scan vanish), and a slight enlargement doubles every
    // other pixel or so; the high-quality bilinear mode averages the first and blends the second.
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, Blend ? 6 : 5, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 4, 2);
}

// ------------------------------------------------------------------ paths

namespace {

// GDI takes integers, rounded half to even; values beyond its range are refused by the DC.
int32_t GdiCoordinate(double V) {
  if (!std::isfinite(V)) return gdi::kGdiCoordinateLimit + 1;
  return int32_t(std::nearbyint(std::clamp(V, -2.0 * gdi::kGdiCoordinateLimit, 2.0 * gdi::kGdiCoordinateLimit)));
}

constexpr double kDrawableLimit = 100000;

// cairo holds coordinates in 24.8 fixed point: beyond that range (or not a number) they would wrap.
double CairoCoordinate(double V) {
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -gdi::kCairoCoordinateLimit, gdi::kCairoCoordinateLimit);
}

}  // namespace

template <typename F>
void TPDFVantrel::CairoPath(F&& Segment) {
  // A knockout group's shape is built beside the drawing.
  Segment(CairoContext);
  if (KnockoutActive) Segment(KnockoutMaskContext);
}

void TPDFVantrel::NewPath() {
  PathDrawable = true;
  if (BackEnd == BackEndGDI) {
    gdi::BeginPath(CanvasDC());
  } else if (BackEnd == BackEndGDIPlus) {
    if (Path) GDIPlus->GdipDeletePath(Path);
    Path = nullptr;
    GDIPlus->GdipCreatePath(FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &Path);
  } else if (BackEnd == BackEndCairo) {
    const cairo_fill_rule_t rule = FillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
    Cairo->cairo_set_fill_rule(CairoContext, rule);
    Cairo->cairo_new_path(CairoContext);
    if (KnockoutActive) {
      Cairo->cairo_set_fill_rule(KnockoutMaskContext, rule);
      Cairo->cairo_new_path(KnockoutMaskContext);
    }
  } else if (BackEnd == BackEndNPLR) {
    NPLR->set_fill_rule(NPLRRenderer, FillRule == 1 ? 0 : 1);
    NPLR->new_path(NPLRRenderer);
  }
}

void TPDFVantrel::MoveTo(double X, double Y) {
  CurrentX = X;
  CurrentY = Y;
  if (BackEnd == BackEndGDI)
    gdi::MoveToEx(CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y), nullptr);
  else if (BackEnd == BackEndGDIPlus && Path)
    GDIPlus->GdipStartPathFigure(Path);
  else if (BackEnd == BackEndCairo)
    CairoPath([&](cairo_t* c) { Cairo->cairo_move_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
  else if (BackEnd == BackEndNPLR)
    NPLR->move_to(NPLRRenderer, X, Y);
}

void TPDFVantrel::LineTo(double X, double Y) {
  if (BackEnd == BackEndGDI) {
    gdi::LineTo(CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y));
  } else if (BackEnd == BackEndGDIPlus && Path) {
    GDIPlus->GdipAddPathLine(Path, float(CurrentX), float(CurrentY), float(X), float(Y));
    if (!(std::fabs(X) <= kDrawableLimit && std::fabs(Y) <= kDrawableLimit)) PathDrawable = false;
  } else if (BackEnd == BackEndCairo) {
    CairoPath([&](cairo_t* c) { Cairo->cairo_line_to(c, CairoCoordinate(X), CairoCoordinate(Y)); });
  } else if (BackEnd == BackEndNPLR) {
    NPLR->line_to(NPLRRenderer, X, Y);
  }
  CurrentX = X;
  CurrentY = Y;
}

void TPDFVantrel::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (BackEnd == BackEndGDI) {
    const gdi::POINT p[3] = {{GdiCoordinate(X1), GdiCoordinate(Y1)},
                             {GdiCoordinate(X2), GdiCoordinate(Y2)},
                             {GdiCoordinate(X3), GdiCoordinate(Y3)}};
    gdi::PolyBezierTo(CanvasDC(), p, 3);
  } else if (BackEnd == BackEndGDIPlus && Path) {
    GDIPlus->GdipAddPathBezier(Path, float(CurrentX), float(CurrentY), float(X1), float(Y1), float(X2), float(Y2),
                               float(X3), float(Y3));
  } else if (BackEnd == BackEndCairo) {
    CairoPath([&](cairo_t* c) {
      Cairo->cairo_curve_to(c, CairoCoordinate(X1), CairoCoordinate(Y1), CairoCoordinate(X2), CairoCoordinate(Y2),
                            CairoCoordinate(X3), CairoCoordinate(Y3));
    });
  } else if (BackEnd == BackEndNPLR) {
    NPLR->curve_to(NPLRRenderer, X1, Y1, X2, Y2, X3, Y3);
  }
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFVantrel::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  const long double x0 = CurrentX, y0 = CurrentY;
  const long double c1x = x0 + (2.0L / 3.0L) * (X1 - x0), c1y = y0 + (2.0L / 3.0L) * (Y1 - y0);
  const long double c2x = X1 + (1.0L / 3.0L) * (X2 - X1), c2y = Y1 + (1.0L / 3.0L) * (Y2 - Y1);
  if (BackEnd == BackEndNone) {
    CurrentX = X2;
    CurrentY = Y2;
    return;
  }
  CurveTo(double(c1x), double(c1y), double(c2x), double(c2y), X2, Y2);
}

void TPDFVantrel::ClosePath() {
  if (BackEnd == BackEndGDI)
    gdi::CloseFigure(CanvasDC());
  else if (BackEnd == BackEndGDIPlus && Path)
    GDIPlus->GdipClosePathFigure(Path);
  else if (BackEnd == BackEndCairo)
    CairoPath([&](cairo_t* c) { Cairo->cairo_close_path(c); });
  else if (BackEnd == BackEndNPLR)
    NPLR->close_path(NPLRRenderer);
}

// ------------------------------------------------------------------ painting

uint32_t TPDFVantrel::ARGB(int32_t Color, double Alpha) const {
  // Opacity outside 0..1 (or not a number) would spill into the colour bits.
  const double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
  const uint32_t c = uint32_t(Color);
  return uint32_t(std::nearbyint(a * 255)) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void TPDFVantrel::PreparePath() {
  if (!Path) return;
  int32_t count = 0;
  if (GDIPlus->GdipGetPointCount(Path, &count) == gp::Ok && count == 2)
    GDIPlus->GdipAddPathLine(Path, float(CurrentX), float(CurrentY), float(CurrentX), float(CurrentY));
}

gp::GpPen* TPDFVantrel::MakePen(gp::GpBrush* Brush) {
  gp::GpPen* pen = nullptr;
  if (Brush)
    GDIPlus->GdipCreatePen2(Brush, float(LineWidth), gp::UnitPixel, &pen);
  else
    GDIPlus->GdipCreatePen1(ARGB(StrokeColor, StrokeAlpha), float(LineWidth), gp::UnitPixel, &pen);
  if (!pen) return nullptr;
  if (!PenDash.empty()) {
    GDIPlus->GdipSetPenDashArray(pen, PenDash.data(), int32_t(PenDash.size()));
    GDIPlus->GdipSetPenDashOffset(pen, float(PenDashPhase));
  }
  static const gp::GpLineJoin joins[] = {gp::LineJoinMiter, gp::LineJoinRound, gp::LineJoinBevel};
  if (LineJoin >= 0 && LineJoin <= 2) GDIPlus->GdipSetPenLineJoin(pen, joins[LineJoin]);
  static const gp::GpLineCap caps[] = {gp::LineCapFlat, gp::LineCapRound, gp::LineCapSquare};
  static const gp::GpDashCap dashCaps[] = {gp::DashCapFlat, gp::DashCapRound, gp::DashCapFlat};
  if (LineCap >= 0 && LineCap <= 2) {
    GDIPlus->GdipSetPenStartCap(pen, caps[LineCap]);
    GDIPlus->GdipSetPenEndCap(pen, caps[LineCap]);
    GDIPlus->GdipSetPenDashCap197819(pen, dashCaps[LineCap]);
  }
  GDIPlus->GdipSetPenMiterLimit(pen, float(MiterLimit));
  return pen;
}

namespace {

gp::GpMatrix* MakeGdipMatrix(TNVPLGDIPlus& G, const TPDFMatrix& M) {
  gp::GpMatrix* m = nullptr;
  if (G.GdipCreateMatrix2(float(M.a), float(M.b), float(M.c), float(M.d), float(M.e), float(M.f), &m) != gp::Ok)
    return nullptr;
  return m;
}

}  // namespace

gp::GpBrush* TPDFVantrel::CreatePatternBrush(TVPLPattern* Pattern, const TPDFMatrix& M, double Alpha) {
  if (BackEnd != BackEndGDIPlus || !GDIPlus || Pattern == nullptr) return nullptr;
  const bool axial = Pattern->Kind == TVPLPattern::KindAxial;
  if (!axial && Pattern->Kind != TVPLPattern::KindRadial) return nullptr;
  const int32_t n = Pattern->GetStopCount();
  if (n == 0) return nullptr;
  std::vector<uint32_t> colors(static_cast<size_t>(n));
  std::vector<float> positions(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = PackColor(Pattern->GetStopColor(i, 0), Pattern->GetStopColor(i, 1), Pattern->GetStopColor(i, 2));
    colors[size_t(i)] = ARGB(c, Alpha);
    positions[size_t(i)] = float(Pattern->GetStopPosition(i));
  }
  gp::GpBrush* brush = nullptr;
  if (n == 1) {
    GDIPlus->GdipCreateSolidFill(colors[0], &brush);
    return brush;
  }
  // The gradient runs from exactly 0 to exactly 1, whatever rounding did to the ends.
  positions.front() = 0;
  positions.back() = 1;
  float coords[6];
  for (int i = 0; i < 6; ++i) coords[i] = float(Pattern->GetCoords(i));
  if (GDIPlus->QmGdipCreateShadingBrush) {
    if (GDIPlus->QmGdipCreateShadingBrush(axial ? 1 : 2, coords, Pattern->GetExtend(0), Pattern->GetExtend(1),
                                          colors.data(), positions.data(), n, &brush) != gp::Ok)
      return nullptr;
  } else {
    // A GDI+ without the shading brush: axial shadings as a line brush, which repeats past its ends.
    if (!axial) return nullptr;
    const gp::GpPointF p1{coords[0], coords[1]}, p2{coords[2], coords[3]};
    if (GDIPlus->GdipCreateLineBrush(&p1, &p2, colors.front(), colors.back(), gp::WrapModeTile, &brush) != gp::Ok)
      return nullptr;
    if (n > 2) GDIPlus->GdipSetLinePresetBlend(brush, colors.data(), positions.data(), n);
  }
  // Matrices are left to the stand-in, which frees them itself.
  if (gp::GpMatrix* m = MakeGdipMatrix(*GDIPlus, M)) GDIPlus->GdipSetLineTransform(brush, m);
  return brush;
}

void TPDFVantrel::PaintGDIPlusWith(bool StrokeIt) {
  TVPLPattern* pattern = StrokeIt ? StrokePattern : FillPattern;
  const double alpha = StrokeIt ? StrokeAlpha : FillAlpha;
  auto paint = [&](gp::GpBrush* Brush) {
    if (StrokeIt) {
      if (Brush && !GDIPlus->GdipCreatePen2) return;
      if (gp::GpPen* pen = MakePen(Brush)) {
        GDIPlus->GdipDrawPath(Graphics, pen, Path);
        GDIPlus->GdipDeletePen(pen);
      }
    } else if (Brush) {
      GDIPlus->GdipFillPath(Graphics, Brush, Path);
    }
  };
  if (pattern == nullptr) {
    if (StrokeIt) return paint(nullptr);
    gp::GpSolidFill* brush = nullptr;
    GDIPlus->GdipCreateSolidFill(ARGB(FillColor, FillAlpha), &brush);
    paint(brush);
    if (brush) GDIPlus->GdipDeleteBrush(brush);
    return;
  }
  if (pattern->Kind == TVPLPattern::KindTiling) {
    for (const TPDFPatternCell& cell : StrokeIt ? StrokeCells : FillCells) {
      gp::GpTexture* brush = nullptr;
      const gp::GpWrapMode wrap = cell.Tiled ? gp::WrapModeTile : gp::WrapModeClamp;
      const float w = float(cell.Width), h = float(cell.Height);
      // The cells are drawn opaque where their content is; the paint's alpha goes on the brush.
      const float a = std::isfinite(alpha) ? float(std::clamp(alpha, 0.0, 1.0)) : 1.0f;
      const gp::GpStatus made = a < 1 && GDIPlus->QmGdipCreateTextureAlpha
                                    ? GDIPlus->QmGdipCreateTextureAlpha(cell.Image.Gdip, wrap, 0, 0, w, h, a, &brush)
                                    : GDIPlus->GdipCreateTexture2(cell.Image.Gdip, wrap, 0, 0, w, h, &brush);
      if (made != gp::Ok) continue;
      if (gp::GpMatrix* m = MakeGdipMatrix(*GDIPlus, cell.ToDevice)) GDIPlus->GdipSetTextureTransform(brush, m);
      paint(brush);
      GDIPlus->GdipDeleteBrush(brush);
    }
    return;
  }
  const TPDFMatrix& m = StrokeIt ? StrokePatternMatrix : FillPatternMatrix;
  gp::GpBrush* brush = CreatePatternBrush(pattern, m, alpha);
  if (!brush) return;
  // A shading's own box cuts what it paints, for this paint only.
  gp::GpRegion* saved = nullptr;
  if (pattern->HasShadingBox() && GDIPlus->GdipCreateRegion(&saved) == gp::Ok) {
    GDIPlus->GdipGetClip(Graphics, saved);
    gp::GpPath* box = nullptr;
    GDIPlus->GdipCreatePath(gp::FillModeWinding, &box);
    if (box) {
      const double x[4] = {pattern->BBox[0], pattern->BBox[2], pattern->BBox[2], pattern->BBox[0]};
      const double y[4] = {pattern->BBox[1], pattern->BBox[1], pattern->BBox[3], pattern->BBox[3]};
      for (int i = 0; i < 4; ++i) {
        const int k = (i + 1) % 4;
        GDIPlus->GdipAddPathLine(box, float(m.a * x[i] + m.c * y[i] + m.e), float(m.b * x[i] + m.d * y[i] + m.f),
                                 float(m.a * x[k] + m.c * y[k] + m.e), float(m.b * x[k] + m.d * y[k] + m.f));
      }
      GDIPlus->GdipClosePathFigure(box);
      GDIPlus->GdipSetClipPath(Graphics, box, gp::CombineModeIntersect);
      GDIPlus->GdipDeletePath(box);
    }
  }
  paint(brush);
  if (saved) {
    GDIPlus->GdipSetClipRegion(Graphics, saved, gp::CombineModeReplace);
    GDIPlus->GdipDeleteRegion(saved);
  }
  GDIPlus->GdipDeleteBrush(brush);
}

void TPDFVantrel::PaintGDIPlus(int Paint) {
  PreparePath();
  if (!Path) return;
  if (Paint & 1) PaintGDIPlusWith(false);
  if (Paint & 2) PaintGDIPlusWith(true);
  if (ClipPending) {
    GDIPlus->GdipSetClipPath(Graphics, Path, gp::CombineModeIntersect);
    CurrentClip = 0;
    ClipPending = false;
  }
  GDIPlus->GdipDeletePath(Path);
  Path = nullptr;
}

bool TPDFVantrel::GetVisibleClipBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (BackEnd == BackEndCairo && CairoContext) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Cairo->cairo_clip_extents(CairoContext, &x1, &y1, &x2, &y2);
    R = {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
    return true;
  }
  if (BackEnd != BackEndGDIPlus || !Graphics) return false;
  gp::GpRectF b;
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &b) != gp::Ok) return false;
  R = {b.X, b.Y, b.Width, b.Height};
  return true;
}

void TPDFVantrel::FillClipWithBrush() {
  TPDFRectF r;
  if (BackEnd == BackEndCairo) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Cairo->cairo_clip_extents(CairoContext, &x1, &y1, &x2, &y2);
    NewPath();
    MoveTo(x1, y1);
    LineTo(x2, y1);
    LineTo(x2, y2);
    LineTo(x1, y2);
    ClosePath();
  } else if (BackEnd == BackEndGDIPlus) {
    if (!GetVisibleClipBounds(r) || !(r.Width > 0) || !(r.Height > 0)) return;
    NewPath();
    MoveTo(r.X, r.Y);
    LineTo(r.X + r.Width, r.Y);
    LineTo(r.X + r.Width, r.Y + r.Height);
    LineTo(r.X, r.Y + r.Height);
    ClosePath();
  }
  Fill();
}

bool TPDFVantrel::BeginCellTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save) {
  if (BackEnd == BackEndCairo && CairoContext) return CairoSwapTarget(Width, Height, Save);
  if (BackEnd != BackEndGDIPlus || !Graphics || !GDIPlus) return false;
  gp::GpBitmap* image = nullptr;
  if (GDIPlus->GdipCreateBitmapFromScan0(Width, Height, 0, gp::PixelFormat32bppPARGB, nullptr, &image) != gp::Ok ||
      !image)
    return false;
  gp::GpGraphics* graphics = nullptr;
  if (GDIPlus->GdipGetImageGraphicsContext(image, &graphics) != gp::Ok || !graphics) {
    GDIPlus->GdipDisposeImage(image);
    return false;
  }
  Save = {};
  Save.Graphics = Graphics, Save.Path = Path, Save.Image.Gdip = image, Save.CurrentClip = CurrentClip;
  Save.ClipChanged = ClipChanged, Save.ClipPending = ClipPending, Save.PathDrawable = PathDrawable;
  Save.CurrentX = CurrentX, Save.CurrentY = CurrentY;
  Graphics = graphics;
  Path = nullptr;
  CurrentClip = 0;
  ClipChanged = true;
  ClipPending = false;
  ApplyPathQuality();
  GDIPlus->GdipSetPageUnit(Graphics, gp::UnitPixel);
  return true;
}

TPDFCellImage TPDFVantrel::EndCellTarget(TPDFCellTargetSave& Save) {
  if (!Save.Image) return {};
  if (Save.Image.Cairo) {
    CairoPutTargetBack(Save);
    Cairo->cairo_surface_flush(Save.Image.Cairo);
    const TPDFCellImage image = Save.Image;
    Save.Image = {};
    return image;
  }
  if (Path) GDIPlus->GdipDeletePath(Path);
  GDIPlus->GdipDeleteGraphics(Graphics);
  Graphics = Save.Graphics;
  Path = Save.Path;
  CurrentClip = Save.CurrentClip;
  ClipChanged = Save.ClipChanged;
  ClipPending = Save.ClipPending;
  PathDrawable = Save.PathDrawable;
  CurrentX = Save.CurrentX;
  CurrentY = Save.CurrentY;
  const TPDFCellImage image = Save.Image;
  Save.Image = {};
  return image;
}

void TPDFVantrel::DisposeCell(TPDFCellImage Image) {
  if (Image.Gdip && GDIPlus) GDIPlus->GdipDisposeImage(Image.Gdip);
  if (Image.Cairo && Cairo) Cairo->cairo_surface_destroy(Image.Cairo);
}

TPDFCellImage TPDFVantrel::FindCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height) {
  for (const TKeptCell& c : cells_)
    if (c.Serial == Serial && c.Color == Color && c.Width == Width && c.Height == Height) return c.Image;
  return {};
}

void TPDFVantrel::KeepCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height, TPDFCellImage Image) {
  const int64_t bytes = int64_t(Width) * Height * 4;
  auto inUse = [this](TPDFCellImage Image) {
    for (const auto* list : {&FillCells, &StrokeCells})
      for (const TPDFPatternCell& c : *list)
        if (c.Image == Image) return true;
    return false;
  };
  for (size_t i = 0; i < cells_.size() && cellBytes_ + bytes > EngineLimits().MaxPatternCellBytes;) {
    if (inUse(cells_[i].Image)) {
      ++i;
      continue;
    }
    DisposeCell(cells_[i].Image);
    cellBytes_ -= int64_t(cells_[i].Width) * cells_[i].Height * 4;
    cells_.erase(cells_.begin() + ptrdiff_t(i));
  }
  cells_.push_back({Serial, Color, Width, Height, Image});
  cellBytes_ += bytes;
}

void TPDFVantrel::SetPatternCells(bool Stroke, std::vector<TPDFPatternCell> Cells) {
  std::vector<TPDFPatternCell>& list = Stroke ? StrokeCells : FillCells;
  for (const TPDFPatternCell& c : list)
    if (c.Owned) DisposeCell(c.Image);
  list = std::move(Cells);
}

void TPDFVantrel::DropCells() {
  SetPatternCells(false, {});
  SetPatternCells(true, {});
  for (const TKeptCell& c : cells_) DisposeCell(c.Image);
  cells_.clear();
  cellBytes_ = 0;
}

void TPDFVantrel::PaintGDI(int Paint) {
  const gdi::HDC dc = CanvasDC();
  gdi::EndPath(dc);
  const gdi::HGDIOBJ brush = gdi::CreateSolidBrush(uint32_t(FillColor));
  const gdi::HGDIOBJ pen =
      gdi::CreatePen(gdi::PS_SOLID, int32_t(std::nearbyint(std::clamp(LineWidth, 0.0, 1e6))), uint32_t(StrokeColor));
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
}

void TPDFVantrel::Stroke() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(2);
  if (BackEnd == BackEndCairo) return PaintCairo(2);
  if (BackEnd == BackEndNPLR) return PaintNPLR(2);
  if (BackEnd == BackEndGDI) PaintGDI(2);
  ClipPending = false;
}

void TPDFVantrel::Fill() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(1);
  if (BackEnd == BackEndCairo) return PaintCairo(1);
  if (BackEnd == BackEndNPLR) return PaintNPLR(1);
  if (BackEnd == BackEndGDI) PaintGDI(1);
  ClipPending = false;
}

void TPDFVantrel::FillAndStroke() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(3);
  if (BackEnd == BackEndCairo) return PaintCairo(3);
  if (BackEnd == BackEndNPLR) return PaintNPLR(3);
  if (BackEnd == BackEndGDI) PaintGDI(3);
  ClipPending = false;
}

void TPDFVantrel::DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) {}

// ------------------------------------------------------------------ images

bool TPDFVantrel::WithImage(platform::TStream& Data, bool UseICM, const std::function<void(gp::GpImage*)>& Draw) {
  if (BackEnd != BackEndGDIPlus || !Graphics || !GDIPlus) return false;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  TImageBytesStreamAdapter adapter(Data);
  gp::GpImage* image = nullptr;
  // A GDI+ without colour management draws the colours as they are.
  if (UseICM && GDIPlus->GdipLoadImageFromStreamICM &&
      GDIPlus->GdipLoadImageFromStreamICM(&adapter, &image) != gp::Ok) {
    image = nullptr;
    Data.Seek(0, platform::TSeekOrigin::soBeginning);
  }
  if (!image && (!GDIPlus->GdipLoadImageFromStream || GDIPlus->GdipLoadImageFromStream(&adapter, &image) != gp::Ok))
    return false;
  if (!image) return false;
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*GDIPlus, image};
  Draw(image);
  return true;
}

void TPDFVantrel::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  if (Bitmap.Empty()) return;
  if (BackEnd == BackEndGDI && Canvas) {
    const auto round = [](double V) { return int32_t(std::nearbyint(std::clamp(V, -1e9, 1e9))); };
    platform::TCanvasLock lock(*Canvas);
    Canvas->CopyRect({round(X), round(Y), round(X + Width), round(Y + Height)}, Bitmap.Canvas(),
                     {0, 0, Bitmap.Width(), Bitmap.Height()});
    return;
  }
  if (BackEnd != BackEndGDIPlus) return;
  platform::TMemoryStream data;
  {
    platform::TCanvasLock lock(Bitmap.Canvas());
    Bitmap.SaveToStream(data);
  }
  WithImage(data, false, [&](gp::GpImage* image) {
    GDIPlus->GdipDrawImageRect(Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

void TPDFVantrel::DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width,
                                  double Height, bool UseICM) {
  WithImage(Data, UseICM, [&](gp::GpImage* image) {
    if (Frame > 1 && GDIPlus->SelectPageFrame(image, Frame) != gp::Ok) return;
    GDIPlus->GdipDrawImageRect(Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

void* TPDFVantrel::MakeSystemFont(const platform::TFont& AFont) {
  if (BackEnd != BackEndGDIPlus || !GDIPlus) return nullptr;
  // An em of 1000 pixels: the outline GDI+ fills is then as fine as glyph space itself.
  platform::TFont font;
  font.Assign(AFont);
  font.SetHeight(-1000);
  gdi::TScopedFontDC dc(font);
  gp::GpFont* made = nullptr;
  if (dc.Dc() == 0 || GDIPlus->GdipCreateFontFromDC(dc.Dc(), &made) != gp::Ok) return nullptr;
  KeepGDIPlusFont(made);
  return made;
}

void TPDFVantrel::DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M) {
  DrawGlyphGDIPlus(static_cast<gp::GpFont*>(Font), Code, M);
}

void TPDFVantrel::KeepGDIPlusFont(gp::GpFont* Font) {
  if (Font != nullptr) fonts_.push_back(Font);
}

void TPDFVantrel::DrawGlyphGDIPlus(gp::GpFont* Font, uint16_t Code, const TPDFMatrix& M) {
  if (BackEnd != BackEndGDIPlus || !Graphics || Font == nullptr) return;
  gp::REAL em = 0;
  if (!GDIPlus->GdipGetFontSize || GDIPlus->GdipGetFontSize(Font, &em) != gp::Ok || !(em > 0)) return;
  // The font draws at its em size in pixels with y growing downward; glyph space has 1000 units per
  // em with y growing upward. Both go into the one matrix.
  const double k = 1000.0 / em;
  const double v[6] = {k * M.a, k * M.b, -k * M.c, -k * M.d, M.e, M.f};
  for (double x : v)
    if (!std::isfinite(x)) return;
  gp::GpMatrix* matrix = nullptr;
  if (GDIPlus->GdipCreateMatrix2(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]),
                                 &matrix) != gp::Ok)
    return;
  gp::GpSolidFill* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(ARGB(FillColor, FillAlpha), &brush) == gp::Ok) {
    const gp::PointF origin{0, 0};
    GDIPlus->GdipDrawDriverString(Graphics, &Code, 1, Font, brush, &origin, gp::DriverStringOptionsCmapLookup, matrix);
    GDIPlus->GdipDeleteBrush(brush);
  }
  if (GDIPlus->GdipDeleteMatrix) GDIPlus->GdipDeleteMatrix(matrix);
}

namespace {

// An upright or quarter-turned image is widened to the whole device pixels it touches, as readers
// draw them: images laid edge to edge leave no seam, and an edge pixel the image covers in part
// shows the image rather than a blend of it with the page.
void FitToPixels(gp::GpPointF (&P)[3]) {
  constexpr float kSlack = 1e-3f;
  const bool upright = std::fabs(P[1].Y - P[0].Y) < kSlack && std::fabs(P[2].X - P[0].X) < kSlack;
  const bool turned = std::fabs(P[1].X - P[0].X) < kSlack && std::fabs(P[2].Y - P[0].Y) < kSlack;
  if (!upright && !turned) return;
  const float xs[3] = {P[0].X, P[1].X, P[2].X}, ys[3] = {P[0].Y, P[1].Y, P[2].Y};
  const float x0 = *std::min_element(xs, xs + 3), x1 = *std::max_element(xs, xs + 3);
  const float y0 = *std::min_element(ys, ys + 3), y1 = *std::max_element(ys, ys + 3);
  if (!(std::fabs(x0) < 1e7f && std::fabs(x1) < 1e7f && std::fabs(y0) < 1e7f && std::fabs(y1) < 1e7f)) return;
  // Edges within the slack of a pixel boundary stay on it.
  const float left = std::floor(x0 + kSlack), top = std::floor(y0 + kSlack);
  const float right = std::max(std::ceil(x1 - kSlack), left + 1), bottom = std::max(std::ceil(y1 - kSlack), top + 1);
  for (gp::GpPointF& p : P) {
    p.X = p.X - x0 < x1 - p.X ? left : right;
    p.Y = p.Y - y0 < y1 - p.Y ? top : bottom;
  }
}

}  // namespace

void TPDFVantrel::DrawImagePoints(gp::GpImage* Image, const gp::GpPointF (&Placed)[3],
                                  gp::GpImageAttributes* Attributes, int32_t SourceWidth, int32_t SourceHeight) {
  gp::GpPointF P[3] = {Placed[0], Placed[1], Placed[2]};
  FitToPixels(P);
  uint32_t w = 0, h = 0;
  if (GDIPlus->GdipGetImageWidth(Image, &w) != gp::Ok || GDIPlus->GdipGetImageHeight(Image, &h) != gp::Ok) return;
  if (SourceWidth > 0 && SourceHeight > 0) w = uint32_t(SourceWidth), h = uint32_t(SourceHeight);
  const double across = std::hypot(P[1].X - P[0].X, P[1].Y - P[0].Y);
  const double down = std::hypot(P[2].X - P[0].X, P[2].Y - P[0].Y);
  // The fill opacity reaches the image through a colour matrix that scales its alpha.
  const double alpha = std::isfinite(FillAlpha) ? std::clamp(FillAlpha, 0.0, 1.0) : 1.0;
  gp::GpImageAttributes* own = nullptr;
  if (alpha < 1 && !Attributes && GDIPlus->GdipCreateImageAttributes(&own) == gp::Ok) Attributes = own;
  if (alpha < 1 && Attributes) {
    gp::ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = float(alpha);
    GDIPlus->GdipSetImageAttributesColorMatrix(Attributes, gp::ColorAdjustTypeBitmap, 1, &m, nullptr,
                                               gp::ColorMatrixFlagsDefault);
  }
  ApplyImageQuality(across < w || down < h || (across < 2.0 * w && down < 2.0 * h));
  if (Attributes)
    GDIPlus->GdipDrawImagePointsRect(Graphics, Image, P, 3, 0, 0, float(w), float(h), gp::UnitPixel, Attributes,
                                     nullptr, nullptr);
  else
    GDIPlus->GdipDrawImagePoints(Graphics, Image, P, 3);
  ApplyPathQuality();
  if (own) GDIPlus->GdipDisposeImageAttributes(own);
}

void TPDFVantrel::DrawImageData(platform::TStream& Data, double A, double B, double C, double D, double E, double F) {
  if (BackEnd == BackEndCairo) return DrawImageDataCairo(Data);
  if (BackEnd == BackEndNPLR) return DrawImageDataNPLR(Data);
  WithImage(Data, false, [&](gp::GpImage* image) {
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(D)}, {float(E), float(F)}};
    DrawImagePoints(image, points, nullptr, 0, 0);
  });
}

void TPDFVantrel::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                      double D, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                      uint32_t KeyHigh) {
  WithImage(Data, false, [&](gp::GpImage* image) {
    gp::GpImageAttributes* attributes = nullptr;
    if (GDIPlus->GdipCreateImageAttributes(&attributes) != gp::Ok || !attributes) return;
    if (GDIPlus->GdipSetImageAttributesColorKeys(attributes, gp::ColorAdjustTypeBitmap, 1, KeyLow, KeyHigh) == gp::Ok) {
      const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(D)}, {float(E), float(F)}};
      DrawImagePoints(image, points, attributes, SourceWidth, SourceHeight);
    }
    GDIPlus->GdipDisposeImageAttributes(attributes);
  });
}

void TPDFVantrel::SetMatrix(const TPDFMatrix& M) { Matrix = M; }
TPDFMatrix TPDFVantrel::GetMatrix() { return Matrix; }

void TPDFVantrel::SetPageMatrix(const TPDFMatrix& M) {
  pageMatrix_ = M;
  if (BackEnd == BackEndNPLR) NPLR->set_page_matrix(NPLRRenderer, M.a, M.b, M.c, M.d, M.e, M.f);
}

void TPDFVantrel::SetFillColor(int32_t Color) {
  FillColor = Color;
  FillPattern = nullptr;
}

void TPDFVantrel::SetStrokeColor(int32_t Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}

void TPDFVantrel::SetFillPattern(TVPLPattern* Pattern) { FillPattern = Pattern; }
void TPDFVantrel::SetStrokePattern(TVPLPattern* Pattern) { StrokePattern = Pattern; }
void TPDFVantrel::SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
void TPDFVantrel::SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }

void TPDFVantrel::SetLineWidth(double Width) {
  LineWidth = Width;
  if (BackEnd == BackEndGDIPlus && Settings.ThinLineWidth != 0 && Width <= 1.0) LineWidth = Settings.ThinLineWidth;
}

void TPDFVantrel::SetLineCap(int32_t Cap) { LineCap = Cap; }
void TPDFVantrel::SetLineJoin(int32_t Join) { LineJoin = Join; }
void TPDFVantrel::SetMiterLimit(double Limit) { MiterLimit = Limit; }

void TPDFVantrel::SetDash(const std::vector<double>& Dashes, double Phase) {
  Dash = Dashes;
  DashPhase = Phase;
}

void TPDFVantrel::SetPenDash(const TGPDashArray& Dashes, double Phase) {
  PenDash = Dashes;
  PenDashPhase = Phase;
}

void TPDFVantrel::SetBlendMode(uint8_t Mode) { BlendMode = Mode; }

void TPDFVantrel::SetFillRule(uint8_t Rule) {
  FillRule = Rule;
  if (BackEnd == BackEndGDIPlus && Path && (Rule == 1 || Rule == 2))
    GDIPlus->GdipSetPathFillMode(Path, Rule == 1 ? gp::FillModeWinding : gp::FillModeAlternate);
  if (BackEnd == BackEndGDI && (Rule == 1 || Rule == 2))
    gdi::SetPolyFillMode(CanvasDC(), Rule == 1 ? gdi::WINDING : gdi::ALTERNATE);
  if (BackEnd == BackEndCairo && (Rule == 1 || Rule == 2))
    Cairo->cairo_set_fill_rule(CairoContext, Rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  if (BackEnd == BackEndNPLR && (Rule == 1 || Rule == 2)) NPLR->set_fill_rule(NPLRRenderer, Rule == 1 ? 0 : 1);
}

// ------------------------------------------------------------------ clipping

void TPDFVantrel::SetClip(uint8_t Rule) {
  SetFillRule(Rule);
  // GDI does not clip; without a back end the flags still say what a back end would do.
  if (BackEnd == BackEndGDI) return;
  ClipPending = true;
  ClipChanged = true;
}

void TPDFVantrel::ClipToBox(const TPDFMatrix& M, double X0, double Y0, double X1, double Y1) {
  const double x[4] = {X0, X0, X1, X1}, y[4] = {Y0, Y1, Y1, Y0};
  NewPath();
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(M, {x[i], y[i]}, p);
    i == 0 ? MoveTo(p.x, p.y) : LineTo(p.x, p.y);
  }
  ClosePath();
  SetClip(1);
  EndPath();
}

void TPDFVantrel::EndPath() {
  if (BackEnd == BackEndGDI) {
    gdi::AbortPath(CanvasDC());
  } else if (BackEnd == BackEndGDIPlus && Path) {
    PreparePath();
    if (ClipPending && Settings.ApplyClipping && PathDrawable)
      GDIPlus->GdipSetClipPath(Graphics, Path, gp::CombineModeIntersect);
    if (ClipPending) CurrentClip = 0;
    GDIPlus->GdipDeletePath(Path);
    Path = nullptr;
  } else if (BackEnd == BackEndCairo) {
    if (ClipPending)
      Cairo->cairo_clip(CairoContext);
    else
      Cairo->cairo_new_path(CairoContext);
    if (KnockoutActive) Cairo->cairo_new_path(KnockoutMaskContext);
  } else if (BackEnd == BackEndNPLR) {
    if (ClipPending) {
      NPLR->set_matrix(NPLRRenderer, Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f);
      NPLR->set_clip(NPLRRenderer);
      NPLR->clear_path(NPLRRenderer);
    } else {
      NPLR->new_path(NPLRRenderer);
    }
  }
  ClipPending = false;
}

TPDFClipHandle TPDFVantrel::SaveClip() {
  if (BackEnd != BackEndGDIPlus) return CurrentClip;
  if (ClipChanged) {
    ClipChanged = false;
    gp::GpRegion* region = nullptr;
    GDIPlus->GdipCreateRegion(&region);
    GDIPlus->GdipGetClip(Graphics, region);
    ++ClipRegionCount;
    if (ClipRegions.size() <= size_t(ClipRegionCount)) ClipRegions.resize(ClipRegions.size() + 100, nullptr);
    ClipRegions[size_t(ClipRegionCount - 1)] = region;
    CurrentClip = reinterpret_cast<TPDFClipHandle>(region);
  }
  return CurrentClip;
}

void TPDFVantrel::RestoreClip(TPDFClipHandle Handle) {
  if (BackEnd != BackEndGDIPlus) {
    CurrentClip = Handle;
    return;
  }
  // A restore without a matching save hands 0: there is no snapshot, so nothing changes.
  if (Handle == 0 || Handle == CurrentClip) return;
  CurrentClip = Handle;
  GDIPlus->GdipSetClipRegion(Graphics, reinterpret_cast<gp::GpRegion*>(Handle), gp::CombineModeReplace);
  // The clip is that snapshot again: the next save hands it out instead of taking a copy, so a
  // million q W n Q keep one snapshot, not a million.
  ClipChanged = false;
}

void TPDFVantrel::SaveState() {
  if (BackEnd == BackEndCairo) {
    Cairo->cairo_save(CairoContext);
    cairoMasks_.push_back(CairoSoftMask ? Cairo->cairo_surface_reference(CairoSoftMask) : nullptr);
  }
  if (BackEnd == BackEndNPLR) NPLR->save(NPLRRenderer);
}

void TPDFVantrel::RestoreState() {
  if (BackEnd == BackEndCairo) {
    Cairo->cairo_restore(CairoContext);
    // A restore without a save leaves the mask as it is.
    if (!cairoMasks_.empty()) {
      CairoClearMask();
      CairoSoftMask = cairoMasks_.back();
      cairoMasks_.pop_back();
    }
  }
  if (BackEnd == BackEndNPLR) NPLR->restore(NPLRRenderer);
}

bool TPDFVantrel::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (BackEnd == BackEndCairo && CairoContext) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Cairo->cairo_path_extents(CairoContext, &x1, &y1, &x2, &y2);
    const double w = std::isfinite(LineWidth) ? std::max(LineWidth, 1.0) : 1.0;
    R = {float(x1 - w), float(y1 - w), float(x2 - x1 + 2 * w), float(y2 - y1 + 2 * w)};
    return true;
  }
  if (BackEnd != BackEndGDIPlus || !Path) return false;
  gp::GpRectF b;
  if (GDIPlus->GdipGetPathWorldBounds(Path, &b, nullptr, nullptr) != gp::Ok) return false;
  const float w = float(LineWidth);
  R = {b.X - w, b.Y - w, b.Width + 2 * w, b.Height + 2 * w};
  return true;
}

}  // namespace engine
