#include "engine/render/devices/backends/GDIPlusBackEnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/codecs/JPEG.h"
#include "engine/render/devices/ImageCoding.h"
#include "engine/render/devices/Printing.h"
#include "engine/render/devices/backends/ImageData.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PNGCodec.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace gdi = platform::gdi;

namespace {

constexpr double kDrawableLimit = 100000;

gp::GpMatrix* MakeGdipMatrix(TNVPLGDIPlus& G, const TPDFMatrix& M) {
  gp::GpMatrix* m = nullptr;
  if (G.GdipCreateMatrix2(float(M.a), float(M.b), float(M.c), float(M.d), float(M.e), float(M.f), &m) != gp::Ok)
    return nullptr;
  return m;
}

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

TPDFGDIPlusBackEnd::~TPDFGDIPlusBackEnd() {
  // Cells still being drawn when the device goes: their images go with it.
  for (TPDFCellTargetSave& save : cellFrames_)
    if (save.Image.Gdip && D.GDIPlus) D.GDIPlus->GdipDisposeImage(save.Image.Gdip);
}

// ------------------------------------------------------------------ paths

uint32_t TPDFGDIPlusBackEnd::GlyphMaskMode() {
  TNVPLGDIPlus& G = *D.GDIPlus;
  if (!D.Graphics || !G.QmGdipRasterizePathMask || !G.QmGdipFillMask || !G.GdipGetSmoothingMode ||
      !G.GdipGetPixelOffsetMode)
    return 0;
  gp::SmoothingMode smoothing{};
  gp::PixelOffsetMode offset{};
  if (G.GdipGetSmoothingMode(D.Graphics, &smoothing) != gp::Ok ||
      G.GdipGetPixelOffsetMode(D.Graphics, &offset) != gp::Ok)
    return 0;
  return uint32_t(TPDFVantrel::BackEndGDIPlus) << 16 | (uint32_t(smoothing) & 0xFF) << 8 | (uint32_t(offset) & 0xFF);
}

bool TPDFGDIPlusBackEnd::RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
  TNVPLGDIPlus& G = *D.GDIPlus;
  if (!D.Graphics || !G.QmGdipRasterizePathMask || !G.GdipCreatePath2) return false;
  // The same float points the device's own path would hold, handed over in one call: a call a
  // segment would cost more than the few hundred pixels of the mask. An element adds at most a
  // start and three points.
  maskPoints_.resize(size_t(Outline.Count) * 4);
  maskTypes_.resize(maskPoints_.size());
  size_t n = 0;
  // A segment after a closed figure starts the next one where the last point was.
  float x = 0, y = 0;
  bool open = false;
  auto add = [&](uint8_t Type, double X, double Y) {
    if (!open) {
      maskPoints_[n] = gp::GpPointF{x, y};
      maskTypes_[n++] = gp::PathPointTypeStart;
    }
    x = float(X), y = float(Y), open = true;
    maskPoints_[n] = gp::GpPointF{x, y};
    maskTypes_[n++] = Type;
  };
  for (int32_t i = 0; i < Outline.Count; ++i) {
    const TPDFShapeElement& e = Outline.Elements[size_t(i)];
    switch (e.Kind) {
      case 1:
        x = float(e.X1), y = float(e.Y1), open = false;
        break;
      case 2:
        add(gp::PathPointTypeLine, e.X1, e.Y1);
        break;
      case 3:
        add(gp::PathPointTypeBezier, e.X1, e.Y1);
        add(gp::PathPointTypeBezier, e.X2, e.Y2);
        add(gp::PathPointTypeBezier, e.X3, e.Y3);
        break;
      case 5:
        if (open) maskTypes_[n - 1] |= gp::PathPointTypeCloseSubpath;
        open = false;
        break;
      default:
        break;
    }
  }
  gp::GpPath* path = nullptr;
  if (G.GdipCreatePath2(maskPoints_.data(), maskTypes_.data(), gp::INT(n), gp::FillModeWinding, &path) != gp::Ok ||
      !path)
    return false;
  const gp::GpStatus status =
      G.QmGdipRasterizePathMask(D.Graphics, path, Mask.Width, Mask.Height, Mask.Bits.data(), Mask.Stride);
  G.GdipDeletePath(path);
  return status == gp::Ok;
}

bool TPDFGDIPlusBackEnd::PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y) {
  TNVPLGDIPlus& G = *D.GDIPlus;
  if (!D.Graphics || !G.QmGdipFillMask) return false;
  return G.QmGdipFillMask(D.Graphics, ARGB(D.FillColor, D.FillAlpha), Mask.Bits.data(), Mask.Stride, Mask.Width,
                          Mask.Height, X, Y) == gp::Ok;
}

void TPDFGDIPlusBackEnd::NewPath() {
  if (D.Path) D.GDIPlus->GdipDeletePath(D.Path);
  D.Path = nullptr;
  if (D.PointArrayPaths) {
    D.PathPoints.assign(32, gp::GpPointF{});
    D.PathTypes.assign(32, 0);
    D.PathPointCount = 0;
    return;
  }
  D.GDIPlus->GdipCreatePath(D.FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &D.Path);
}

void TPDFGDIPlusBackEnd::AddPathPoint(uint8_t Type, double X, double Y) {
  const size_t at = size_t(D.PathPointCount);
  if (at >= D.PathPoints.size()) {
    D.PathPoints.resize(std::max<size_t>(32, D.PathPoints.size() * 2));
    D.PathTypes.resize(D.PathPoints.size());
  }
  D.PathPoints[at] = gp::GpPointF{float(X), float(Y)};
  D.PathTypes[at] = Type;
  ++D.PathPointCount;
}

void TPDFGDIPlusBackEnd::MoveTo(double X, double Y) {
  if (D.PointArrayPaths) return AddPathPoint(0, X, Y);
  if (D.Path) D.GDIPlus->GdipStartPathFigure(D.Path);
}

void TPDFGDIPlusBackEnd::LineTo(double X, double Y) {
  if (D.PointArrayPaths) return AddPathPoint(1, X, Y);
  if (!D.Path) return;
  D.GDIPlus->GdipAddPathLine(D.Path, float(D.CurrentX), float(D.CurrentY), float(X), float(Y));
  if (!(std::fabs(X) <= kDrawableLimit && std::fabs(Y) <= kDrawableLimit)) D.PathDrawable = false;
}

void TPDFGDIPlusBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (D.PointArrayPaths) {
    AddPathPoint(3, X1, Y1);
    AddPathPoint(3, X2, Y2);
    return AddPathPoint(3, X3, Y3);
  }
  if (!D.Path) return;
  D.GDIPlus->GdipAddPathBezier(D.Path, float(D.CurrentX), float(D.CurrentY), float(X1), float(Y1), float(X2), float(Y2),
                               float(X3), float(Y3));
}

void TPDFGDIPlusBackEnd::ClosePath() {
  if (D.PointArrayPaths) {
    if (D.PathPointCount > 0) D.PathTypes[size_t(D.PathPointCount) - 1] |= 0x80;
    return;
  }
  if (D.Path) D.GDIPlus->GdipClosePathFigure(D.Path);
}

void TPDFGDIPlusBackEnd::Paint(int Paint) { PaintGDIPlus(Paint); }

void TPDFGDIPlusBackEnd::SetFillRule(uint8_t Rule) {
  if (D.Path && (Rule == 1 || Rule == 2))
    D.GDIPlus->GdipSetPathFillMode(D.Path, Rule == 1 ? gp::FillModeWinding : gp::FillModeAlternate);
}

double TPDFGDIPlusBackEnd::PenWidth(double Width) {
  return D.Settings.ThinLineWidth != 0 && Width <= 1.0 ? D.Settings.ThinLineWidth : Width;
}

void TPDFGDIPlusBackEnd::EndPath() {
  // Collected points make their path first, so that a pending clip takes them.
  if (D.PointArrayPaths && D.PathPointCount > 0) PreparePath();
  if (!D.Path) return;
  PreparePath();
  if (D.ClipPending && D.Settings.ApplyClipping && D.PathDrawable)
    D.GDIPlus->GdipSetClipPath(D.Graphics, D.Path, gp::CombineModeIntersect);
  if (D.ClipPending) D.CurrentClip = 0;
  D.GDIPlus->GdipDeletePath(D.Path);
  D.Path = nullptr;
}

bool TPDFGDIPlusBackEnd::PathOverClip() {
  TPDFRectF r;
  if (!GetVisibleClipBounds(r) || !(r.Width > 0) || !(r.Height > 0)) return false;
  D.NewPath();
  D.MoveTo(r.X, r.Y);
  D.LineTo(r.X + r.Width, r.Y);
  D.LineTo(r.X + r.Width, r.Y + r.Height);
  D.LineTo(r.X, r.Y + r.Height);
  D.ClosePath();
  return true;
}

bool TPDFGDIPlusBackEnd::GetVisibleClipBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (!D.Graphics) return false;
  gp::GpRectF b;
  if (D.GDIPlus->GdipGetVisibleClipBounds(D.Graphics, &b) != gp::Ok) return false;
  R = {b.X, b.Y, b.Width, b.Height};
  return true;
}

bool TPDFGDIPlusBackEnd::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (D.PointArrayPaths && D.PathPointCount > 0) PreparePath();
  if (!D.Path) return false;
  gp::GpRectF b;
  if (D.GDIPlus->GdipGetPathWorldBounds(D.Path, &b, nullptr, nullptr) != gp::Ok) return false;
  const float w = float(D.LineWidth);
  R = {b.X - w, b.Y - w, b.Width + 2 * w, b.Height + 2 * w};
  return true;
}

void TPDFGDIPlusBackEnd::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  platform::TMemoryStream data;
  {
    platform::TCanvasLock lock(Bitmap.Canvas());
    Bitmap.SaveToStream(data);
  }
  WithImage(data, false, [&](gp::GpImage* image) {
    D.GDIPlus->GdipDrawImageRect(D.Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

void TPDFGDIPlusBackEnd::DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& Dv, double& E,
                                   double& F) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  // The graphic in its own format, read back by GDI+ and laid on the parallelogram.
  platform::TMemoryStream data;
  Graphic->SaveToStream(data);
  WithImage(data, false, [&](gp::GpImage* image) {
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
    D.ApplyImageQuality();
    D.GDIPlus->GdipDrawImagePoints(D.Graphics, image, points, 3);
    D.ApplyPathQuality();
  });
}

void TPDFGDIPlusBackEnd::DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M) {
  DrawGlyphGDIPlus(static_cast<gp::GpFont*>(Font), Code, M);
}

TPDFCellForm TPDFGDIPlusBackEnd::PatternCellForm() {
  return D.Graphics != nullptr ? TPDFCellForm::Images : TPDFCellForm::None;
}

bool TPDFGDIPlusBackEnd::BeginPatternCell(int32_t Width, int32_t Height) {
  TPDFCellTargetSave save;
  if (!BeginCellTarget(Width, Height, save)) return false;
  cellFrames_.push_back(save);
  return true;
}

TPDFCellImage TPDFGDIPlusBackEnd::EndPatternCell(uint32_t*) {
  if (cellFrames_.empty()) return {};
  TPDFCellTargetSave save = cellFrames_.back();
  cellFrames_.pop_back();
  return EndCellTarget(save);
}

uint32_t TPDFGDIPlusBackEnd::ARGB(int32_t Color, double Alpha) const {
  // Opacity outside 0..1 (or not a number) would spill into the colour bits.
  const double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
  const uint32_t c = uint32_t(Color);
  return uint32_t(std::nearbyint(a * 255)) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void TPDFGDIPlusBackEnd::PreparePath() {
  if (D.PointArrayPaths && D.PathPointCount > 0) {
    // The collected points become the GDI+ path now, once.
    if (D.Path) D.GDIPlus->GdipDeletePath(D.Path);
    D.Path = nullptr;
    D.GDIPlus->GdipCreatePath2(D.PathPoints.data(), D.PathTypes.data(), D.PathPointCount,
                               D.FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &D.Path);
    D.PathPointCount = 0;
  }
  if (!D.Path) return;
  int32_t count = 0;
  if (D.GDIPlus->GdipGetPointCount(D.Path, &count) == gp::Ok && count == 2)
    D.GDIPlus->GdipAddPathLine(D.Path, float(D.CurrentX), float(D.CurrentY), float(D.CurrentX), float(D.CurrentY));
}

gp::GpPen* TPDFGDIPlusBackEnd::MakePen(gp::GpBrush* Brush) {
  gp::GpPen* pen = nullptr;
  if (Brush)
    D.GDIPlus->GdipCreatePen2(Brush, float(D.LineWidth), gp::UnitPixel, &pen);
  else {
    // Pens draw at least a pixel wide: a thinner line then covers its share of that pixel.
    const bool fade = D.Settings.HairlineResolution > 0 && D.LineWidth >= 0 && D.LineWidth < 1;
    D.GDIPlus->GdipCreatePen1(ARGB(D.StrokeColor, fade ? D.StrokeAlpha * D.LineWidth : D.StrokeAlpha),
                              float(D.LineWidth), gp::UnitPixel, &pen);
  }
  if (!pen) return nullptr;
  if (!D.PenDash.empty()) {
    D.GDIPlus->GdipSetPenDashArray(pen, D.PenDash.data(), int32_t(D.PenDash.size()));
    D.GDIPlus->GdipSetPenDashOffset(pen, float(D.PenDashPhase));
  }
  static const gp::GpLineJoin joins[] = {gp::LineJoinMiter, gp::LineJoinRound, gp::LineJoinBevel};
  if (D.LineJoin >= 0 && D.LineJoin <= 2) D.GDIPlus->GdipSetPenLineJoin(pen, joins[D.LineJoin]);
  static const gp::GpLineCap caps[] = {gp::LineCapFlat, gp::LineCapRound, gp::LineCapSquare};
  static const gp::GpDashCap dashCaps[] = {gp::DashCapFlat, gp::DashCapRound, gp::DashCapFlat};
  if (D.LineCap >= 0 && D.LineCap <= 2) {
    D.GDIPlus->GdipSetPenStartCap(pen, caps[D.LineCap]);
    D.GDIPlus->GdipSetPenEndCap(pen, caps[D.LineCap]);
    D.GDIPlus->GdipSetPenDashCap197819(pen, dashCaps[D.LineCap]);
  }
  D.GDIPlus->GdipSetPenMiterLimit(pen, float(D.MiterLimit));
  return pen;
}

gp::GpBrush* TPDFGDIPlusBackEnd::CreatePatternBrush(TVPLPattern* Pattern, const TPDFMatrix& M, double Alpha) {
  if (!D.GDIPlus || Pattern == nullptr) return nullptr;
  const bool axial = Pattern->Kind == TVPLPattern::KindAxial;
  if (!axial && Pattern->Kind != TVPLPattern::KindRadial) return nullptr;
  const int32_t n = Pattern->GetStopCount();
  if (n == 0) return nullptr;
  std::vector<uint32_t> colors(static_cast<size_t>(n));
  std::vector<float> positions(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c =
        pdfbase::PackColor(Pattern->GetStopColor(i, 0), Pattern->GetStopColor(i, 1), Pattern->GetStopColor(i, 2));
    colors[size_t(i)] = ARGB(c, Alpha);
    positions[size_t(i)] = float(Pattern->GetStopPosition(i));
  }
  gp::GpBrush* brush = nullptr;
  if (n == 1) {
    D.GDIPlus->GdipCreateSolidFill(colors[0], &brush);
    return brush;
  }
  // The gradient runs from exactly 0 to exactly 1, whatever rounding did to the ends.
  positions.front() = 0;
  positions.back() = 1;
  float coords[6];
  for (int i = 0; i < 6; ++i) coords[i] = float(Pattern->GetCoords(i));
  if (D.GDIPlus->QmGdipCreateShadingBrush) {
    if (D.GDIPlus->QmGdipCreateShadingBrush(axial ? 1 : 2, coords, Pattern->GetExtend(0), Pattern->GetExtend(1),
                                            colors.data(), positions.data(), n, &brush) != gp::Ok)
      return nullptr;
  } else {
    // A GDI+ without the shading brush: axial shadings as a line brush, which repeats past its ends.
    if (!axial) return nullptr;
    const gp::GpPointF p1{coords[0], coords[1]}, p2{coords[2], coords[3]};
    if (D.GDIPlus->GdipCreateLineBrush(&p1, &p2, colors.front(), colors.back(), gp::WrapModeTile, &brush) != gp::Ok)
      return nullptr;
    if (n > 2) D.GDIPlus->GdipSetLinePresetBlend(brush, colors.data(), positions.data(), n);
  }
  // Matrices are left to the stand-in, which frees them itself.
  if (gp::GpMatrix* m = MakeGdipMatrix(*D.GDIPlus, M)) D.GDIPlus->GdipSetLineTransform(brush, m);
  return brush;
}

void TPDFGDIPlusBackEnd::PaintGDIPlusWith(bool StrokeIt) {
  TVPLPattern* pattern = StrokeIt ? D.StrokePattern : D.FillPattern;
  const double alpha = StrokeIt ? D.StrokeAlpha : D.FillAlpha;
  auto paint = [&](gp::GpBrush* Brush) {
    if (StrokeIt) {
      if (Brush && !D.GDIPlus->GdipCreatePen2) return;
      if (gp::GpPen* pen = MakePen(Brush)) {
        D.GDIPlus->GdipDrawPath(D.Graphics, pen, D.Path);
        D.GDIPlus->GdipDeletePen(pen);
      }
    } else if (Brush) {
      D.GDIPlus->GdipFillPath(D.Graphics, Brush, D.Path);
    }
  };
  if (pattern == nullptr) {
    if (StrokeIt) return paint(nullptr);
    gp::GpSolidFill* brush = nullptr;
    D.GDIPlus->GdipCreateSolidFill(ARGB(D.FillColor, D.FillAlpha), &brush);
    paint(brush);
    if (brush) D.GDIPlus->GdipDeleteBrush(brush);
    return;
  }
  if (pattern->Kind == TVPLPattern::KindTiling) {
    for (const TPDFPatternCell& cell : StrokeIt ? D.StrokeCells : D.FillCells) {
      gp::GpTexture* brush = nullptr;
      const gp::GpWrapMode wrap = cell.Tiled ? gp::WrapModeTile : gp::WrapModeClamp;
      const float w = float(cell.Width), h = float(cell.Height);
      // The cells are drawn opaque where their content is; the paint's alpha goes on the brush.
      const float a = std::isfinite(alpha) ? float(std::clamp(alpha, 0.0, 1.0)) : 1.0f;
      const gp::GpStatus made = a < 1 && D.GDIPlus->QmGdipCreateTextureAlpha
                                    ? D.GDIPlus->QmGdipCreateTextureAlpha(cell.Image.Gdip, wrap, 0, 0, w, h, a, &brush)
                                    : D.GDIPlus->GdipCreateTexture2(cell.Image.Gdip, wrap, 0, 0, w, h, &brush);
      if (made != gp::Ok) continue;
      if (gp::GpMatrix* m = MakeGdipMatrix(*D.GDIPlus, cell.ToDevice)) D.GDIPlus->GdipSetTextureTransform(brush, m);
      paint(brush);
      D.GDIPlus->GdipDeleteBrush(brush);
    }
    return;
  }
  const TPDFMatrix& m = StrokeIt ? D.StrokePatternMatrix : D.FillPatternMatrix;
  gp::GpBrush* brush = CreatePatternBrush(pattern, m, alpha);
  if (!brush) return;
  // A shading's own box cuts what it paints, for this paint only.
  gp::GpRegion* saved = nullptr;
  if (pattern->HasShadingBox() && D.GDIPlus->GdipCreateRegion(&saved) == gp::Ok) {
    D.GDIPlus->GdipGetClip(D.Graphics, saved);
    gp::GpPath* box = nullptr;
    D.GDIPlus->GdipCreatePath(gp::FillModeWinding, &box);
    if (box) {
      const double x[4] = {pattern->BBox[0], pattern->BBox[2], pattern->BBox[2], pattern->BBox[0]};
      const double y[4] = {pattern->BBox[1], pattern->BBox[1], pattern->BBox[3], pattern->BBox[3]};
      for (int i = 0; i < 4; ++i) {
        const int k = (i + 1) % 4;
        D.GDIPlus->GdipAddPathLine(box, float(m.a * x[i] + m.c * y[i] + m.e), float(m.b * x[i] + m.d * y[i] + m.f),
                                   float(m.a * x[k] + m.c * y[k] + m.e), float(m.b * x[k] + m.d * y[k] + m.f));
      }
      D.GDIPlus->GdipClosePathFigure(box);
      D.GDIPlus->GdipSetClipPath(D.Graphics, box, gp::CombineModeIntersect);
      D.GDIPlus->GdipDeletePath(box);
    }
  }
  paint(brush);
  if (saved) {
    D.GDIPlus->GdipSetClipRegion(D.Graphics, saved, gp::CombineModeReplace);
    D.GDIPlus->GdipDeleteRegion(saved);
  }
  D.GDIPlus->GdipDeleteBrush(brush);
}

void TPDFGDIPlusBackEnd::PaintGDIPlus(int Paint) {
  PreparePath();
  if (!D.Path) return;
  if (Paint & 1) PaintGDIPlusWith(false);
  if (Paint & 2) PaintGDIPlusWith(true);
  if (D.ClipPending) {
    D.GDIPlus->GdipSetClipPath(D.Graphics, D.Path, gp::CombineModeIntersect);
    D.CurrentClip = 0;
    D.ClipPending = false;
  }
  D.GDIPlus->GdipDeletePath(D.Path);
  D.Path = nullptr;
}

TPDFClipHandle TPDFGDIPlusBackEnd::SaveClip() {
  if (D.ClipChanged) {
    D.ClipChanged = false;
    gp::GpRegion* region = nullptr;
    D.GDIPlus->GdipCreateRegion(&region);
    D.GDIPlus->GdipGetClip(D.Graphics, region);
    ++D.ClipRegionCount;
    if (D.ClipRegions.size() <= size_t(D.ClipRegionCount)) D.ClipRegions.resize(D.ClipRegions.size() + 100, nullptr);
    D.ClipRegions[size_t(D.ClipRegionCount - 1)] = region;
    D.CurrentClip = reinterpret_cast<TPDFClipHandle>(region);
  }
  return D.CurrentClip;
}

void TPDFGDIPlusBackEnd::RestoreClip(TPDFClipHandle Handle) {
  // A restore without a matching save hands 0: there is no snapshot, so nothing changes.
  if (Handle == 0 || Handle == D.CurrentClip) return;
  D.CurrentClip = Handle;
  D.GDIPlus->GdipSetClipRegion(D.Graphics, reinterpret_cast<gp::GpRegion*>(Handle), gp::CombineModeReplace);
  // The clip is that snapshot again: the next save hands it out instead of taking a copy, so a
  // million q W n Q keep one snapshot, not a million.
  D.ClipChanged = false;
}

bool TPDFGDIPlusBackEnd::BeginCellTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save) {
  if (!D.Graphics || !D.GDIPlus) return false;
  gp::GpBitmap* image = nullptr;
  if (D.GDIPlus->GdipCreateBitmapFromScan0(Width, Height, 0, gp::PixelFormat32bppPARGB, nullptr, &image) != gp::Ok ||
      !image)
    return false;
  gp::GpGraphics* graphics = nullptr;
  if (D.GDIPlus->GdipGetImageGraphicsContext(image, &graphics) != gp::Ok || !graphics) {
    D.GDIPlus->GdipDisposeImage(image);
    return false;
  }
  Save = {};
  Save.Graphics = D.Graphics, Save.Path = D.Path, Save.Image.Gdip = image, Save.CurrentClip = D.CurrentClip;
  Save.ClipChanged = D.ClipChanged, Save.ClipPending = D.ClipPending, Save.PathDrawable = D.PathDrawable;
  Save.CurrentX = D.CurrentX, Save.CurrentY = D.CurrentY;
  D.Graphics = graphics;
  D.Path = nullptr;
  D.CurrentClip = 0;
  D.ClipChanged = true;
  D.ClipPending = false;
  D.ApplyPathQuality();
  D.GDIPlus->GdipSetPageUnit(D.Graphics, gp::UnitPixel);
  return true;
}

TPDFCellImage TPDFGDIPlusBackEnd::EndCellTarget(TPDFCellTargetSave& Save) {
  if (!Save.Image) return {};
  if (D.Path) D.GDIPlus->GdipDeletePath(D.Path);
  D.GDIPlus->GdipDeleteGraphics(D.Graphics);
  D.Graphics = Save.Graphics;
  D.Path = Save.Path;
  D.CurrentClip = Save.CurrentClip;
  D.ClipChanged = Save.ClipChanged;
  D.ClipPending = Save.ClipPending;
  D.PathDrawable = Save.PathDrawable;
  D.CurrentX = Save.CurrentX;
  D.CurrentY = Save.CurrentY;
  const TPDFCellImage image = Save.Image;
  Save.Image = {};
  return image;
}

bool TPDFGDIPlusBackEnd::WithImage(platform::TStream& Data, bool UseICM,
                                   const std::function<void(gp::GpImage*)>& Draw) {
  if (!D.Graphics || !D.GDIPlus) return false;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  TImageBytesStreamAdapter adapter(Data);
  gp::GpImage* image = nullptr;
  // A GDI+ without colour management draws the colours as they are.
  if (UseICM && D.GDIPlus->GdipLoadImageFromStreamICM &&
      D.GDIPlus->GdipLoadImageFromStreamICM(&adapter, &image) != gp::Ok) {
    image = nullptr;
    Data.Seek(0, platform::TSeekOrigin::soBeginning);
  }
  if (!image && (!D.GDIPlus->GdipLoadImageFromStream || D.GDIPlus->GdipLoadImageFromStream(&adapter, &image) != gp::Ok))
    return false;
  if (!image) return false;
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*D.GDIPlus, image};
  Draw(image);
  return true;
}

bool TPDFGDIPlusBackEnd::DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width,
                                         double Height, bool UseICM) {
  bool drawn = false;
  WithImage(Data, UseICM, [&](gp::GpImage* image) {
    if (Frame > 1 && D.GDIPlus->SelectPageFrame(image, Frame) != gp::Ok) return;
    drawn = D.GDIPlus->GdipDrawImageRect(D.Graphics, image, float(X), float(Y), float(Width), float(Height)) == gp::Ok;
  });
  return drawn;
}

void* TPDFGDIPlusBackEnd::MakeSystemFont(const platform::TFont& AFont) {
  if (!D.GDIPlus) return nullptr;
  // An em of 1000 pixels: the outline GDI+ fills is then as fine as glyph space itself.
  platform::TFont font;
  font.Assign(AFont);
  font.SetHeight(-1000);
  gdi::TScopedFontDC dc(font);
  gp::GpFont* made = nullptr;
  if (dc.Dc() == 0 || D.GDIPlus->GdipCreateFontFromDC(dc.Dc(), &made) != gp::Ok) return nullptr;
  D.KeepGDIPlusFont(made);
  return made;
}

void TPDFGDIPlusBackEnd::DrawGlyphGDIPlus(gp::GpFont* Font, uint16_t Code, const TPDFMatrix& M) {
  if (!D.Graphics || Font == nullptr) return;
  gp::REAL em = 0;
  if (!D.GDIPlus->GdipGetFontSize || D.GDIPlus->GdipGetFontSize(Font, &em) != gp::Ok || !(em > 0)) return;
  // The font draws at its em size in pixels with y growing downward; glyph space has 1000 units per
  // em with y growing upward. Both go into the one matrix.
  const double k = 1000.0 / em;
  const double v[6] = {k * M.a, k * M.b, -k * M.c, -k * M.d, M.e, M.f};
  for (double x : v)
    if (!std::isfinite(x)) return;
  gp::GpMatrix* matrix = nullptr;
  if (D.GDIPlus->GdipCreateMatrix2(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]),
                                   &matrix) != gp::Ok)
    return;
  gp::GpSolidFill* brush = nullptr;
  if (D.GDIPlus->GdipCreateSolidFill(ARGB(D.FillColor, D.FillAlpha), &brush) == gp::Ok) {
    const gp::PointF origin{0, 0};
    D.GDIPlus->GdipDrawDriverString(D.Graphics, &Code, 1, Font, brush, &origin, gp::DriverStringOptionsCmapLookup,
                                    matrix);
    D.GDIPlus->GdipDeleteBrush(brush);
  }
  if (D.GDIPlus->GdipDeleteMatrix) D.GDIPlus->GdipDeleteMatrix(matrix);
}

void TPDFGDIPlusBackEnd::DrawImagePoints(gp::GpImage* Image, const gp::GpPointF (&Placed)[3],
                                         gp::GpImageAttributes* Attributes, int32_t SourceWidth, int32_t SourceHeight) {
  gp::GpPointF P[3] = {Placed[0], Placed[1], Placed[2]};
  FitToPixels(P);
  uint32_t w = 0, h = 0;
  if (D.GDIPlus->GdipGetImageWidth(Image, &w) != gp::Ok || D.GDIPlus->GdipGetImageHeight(Image, &h) != gp::Ok) return;
  if (SourceWidth > 0 && SourceHeight > 0) w = uint32_t(SourceWidth), h = uint32_t(SourceHeight);
  const double across = std::hypot(P[1].X - P[0].X, P[1].Y - P[0].Y);
  const double down = std::hypot(P[2].X - P[0].X, P[2].Y - P[0].Y);
  // The fill opacity reaches the image through a colour matrix that scales its alpha.
  const double alpha = std::isfinite(D.FillAlpha) ? std::clamp(D.FillAlpha, 0.0, 1.0) : 1.0;
  gp::GpImageAttributes* own = nullptr;
  if (alpha < 1 && !Attributes && D.GDIPlus->GdipCreateImageAttributes(&own) == gp::Ok) Attributes = own;
  if (alpha < 1 && Attributes) {
    gp::ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = float(alpha);
    D.GDIPlus->GdipSetImageAttributesColorMatrix(Attributes, gp::ColorAdjustTypeBitmap, 1, &m, nullptr,
                                                 gp::ColorMatrixFlagsDefault);
  }
  D.ApplyImageQuality(across < w || down < h || (across < 2.0 * w && down < 2.0 * h));
  if (Attributes)
    D.GDIPlus->GdipDrawImagePointsRect(D.Graphics, Image, P, 3, 0, 0, float(w), float(h), gp::UnitPixel, Attributes,
                                       nullptr, nullptr);
  else
    D.GDIPlus->GdipDrawImagePoints(D.Graphics, Image, P, 3);
  D.ApplyPathQuality();
  if (own) D.GDIPlus->GdipDisposeImageAttributes(own);
}

void TPDFGDIPlusBackEnd::DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E,
                                       double F) {
  // An upright picture goes to a printer that takes JPEG or PNG data in bands of such data.
  if (D.PrinterPassThrough && std::lround(10 * A) == std::lround(10 * E) &&
      std::lround(10 * B) == std::lround(10 * Dv) && std::isfinite(C - A) && std::isfinite(F - B) &&
      std::fabs(C - A) < 1e9 && std::fabs(F - B) < 1e9) {
    // BMP, JPEG or opaque PNG data; the pass-through takes 24-bit pictures only.
    std::unique_ptr<platform::TBitmap> bitmap = DecodeImageData(Data, false);
    if (bitmap && !bitmap->Empty() && bitmap->PixelFormat() == platform::TPixelFormat::pf24bit) {
      const gdi::HDC dc = D.DCOutput ? D.OutputDC : D.CanvasDC();
      std::vector<uint8_t> rows(size_t(bitmap->Width()) * 3 * size_t(bitmap->Height()));
      const size_t rowBytes = size_t(bitmap->Width()) * 3;
      for (int32_t y = 0; y < bitmap->Height(); ++y)
        std::memcpy(rows.data() + size_t(y) * rowBytes, bitmap->ScanLine(y), rowBytes);
      PrintPixelsBanded(dc, rows.data(), int32_t(std::lround(A)), int32_t(std::lround(B)), int32_t(std::lround(C - A)),
                        int32_t(std::lround(F - B)), bitmap->Width(), bitmap->Height(), int32_t(rowBytes));
      return;
    }
  }
  WithImage(Data, false, [&](gp::GpImage* image) {
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
    DrawImagePoints(image, points, nullptr, 0, 0);
  });
}

bool TPDFGDIPlusBackEnd::DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv,
                                         double E, double F) {
  // The printer pass-through takes its pictures from encoded data.
  if (D.PrinterPassThrough) return false;
  if (!D.Graphics || !D.GDIPlus) return true;  // nothing is drawn, as from encoded data
  if (!D.GDIPlus->GdipCreateBitmapFromScan0 || Bitmap.Empty() ||
      Bitmap.PixelFormat() != platform::TPixelFormat::pf24bit)
    return false;
  // GDI+ reads the rows where they are, for as long as the image lives: the same pixels as the
  // bitmap's BMP encoding gives, without writing and reading that encoding or copying the rows.
  const uint8_t* first = Bitmap.ScanLine(0);
  const int64_t stride = Bitmap.Height() > 1 ? Bitmap.ScanLine(1) - first : Bitmap.RowBytes();
  gp::GpBitmap* image = nullptr;
  if (D.GDIPlus->GdipCreateBitmapFromScan0(Bitmap.Width(), Bitmap.Height(), int32_t(stride), gp::PixelFormat24bppRGB,
                                           const_cast<uint8_t*>(first), &image) != gp::Ok ||
      !image)
    return false;
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*D.GDIPlus, image};
  const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
  DrawImagePoints(image, points, nullptr, 0, 0);
  return true;
}

void TPDFGDIPlusBackEnd::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                             double Dv, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                             uint32_t KeyHigh) {
  WithImage(Data, false, [&](gp::GpImage* image) {
    gp::GpImageAttributes* attributes = nullptr;
    if (D.GDIPlus->GdipCreateImageAttributes(&attributes) != gp::Ok || !attributes) return;
    if (D.GDIPlus->GdipSetImageAttributesColorKeys(attributes, gp::ColorAdjustTypeBitmap, 1, KeyLow, KeyHigh) ==
        gp::Ok) {
      const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
      DrawImagePoints(image, points, attributes, SourceWidth, SourceHeight);
    }
    D.GDIPlus->GdipDisposeImageAttributes(attributes);
  });
}

}  // namespace engine
