#include "engine/render/content/resources/PatternPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/content/resources/XObjects.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/paint/Pattern.h"

namespace engine {

namespace {

// The renderer keeps at most this many patterns, and shading data of at most this many bytes.
constexpr size_t kCachedPatterns = 1024;
constexpr int64_t kCachedPatternBytes = int64_t(64) << 20;
// A copy painted singly is drawn with at most this many pixels (16 MB) and scaled up beyond: a copy
// as large as the page would otherwise cost as much memory as the page itself.
constexpr int64_t kCopyPixels = 4000000;

bool Invert(const TPDFMatrix& M, TPDFMatrix& R) {
  const double det = M.a * M.d - M.b * M.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  R = {M.d / det, -M.b / det, -M.c / det, M.a / det, 0, 0};
  R.e = -(M.e * R.a + M.f * R.c);
  R.f = -(M.e * R.b + M.f * R.d);
  return std::isfinite(R.e) && std::isfinite(R.f);
}

TPDFMatrix Then(const TPDFMatrix& A, const TPDFMatrix& B) {
  TPDFMatrix r;
  MatrixMultiply(r, A, B);
  return r;
}

// The bounds of a rectangle's four corners under M.
TPDFRectF Bounds(const TPDFMatrix& M, double X1, double Y1, double X2, double Y2) {
  const TPDFPoint p[4] = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}};
  double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
  for (const TPDFPoint& q : p) {
    TPDFPoint d;
    MatrixTransformPoint(M, q, d);
    x1 = std::min(x1, d.x), x2 = std::max(x2, d.x);
    y1 = std::min(y1, d.y), y2 = std::max(y2, d.y);
  }
  return {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

bool Intersect(TPDFRectF& A, const TPDFRectF& B) {
  const double x1 = std::max(A.X, B.X), y1 = std::max(A.Y, B.Y);
  const double x2 = std::min(A.X + A.Width, B.X + B.Width), y2 = std::min(A.Y + A.Height, B.Y + B.Height);
  A = {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
  return x2 > x1 && y2 > y1;
}

// What drawing a cell changes on the device and in the renderer besides its target, put back after.
struct TCellScope {
  TPDFRenderView& R;
  TPDFVantrel& D;
  TPDFMatrix Matrix;
  TPDFFontCollectionData* Font;
  int32_t FillColor, StrokeColor;
  double LineWidth;
  int32_t LineCap, LineJoin;
  double MiterLimit;
  TGPDashArray PenDash;
  double PenDashPhase;
  std::vector<double> Dash;
  double DashPhase, StrokeAlpha, FillAlpha;
  uint8_t BlendMode, FillRule;
  TVPLPattern *FillPattern, *StrokePattern;
  TPDFMatrix DeviceMatrix, FillPatternMatrix, StrokePatternMatrix;
  std::vector<TPDFPatternCell> FillCells, StrokeCells;

  TCellScope(TPDFRenderView& AR, TPDFVantrel& AD)
      : R(AR),
        D(AD),
        Matrix(AR.Matrix),
        Font(AR.FontCollection != nullptr ? AR.FontCollection->Current : nullptr),
        FillColor(AD.FillColor),
        StrokeColor(AD.StrokeColor),
        LineWidth(AD.LineWidth),
        LineCap(AD.LineCap),
        LineJoin(AD.LineJoin),
        MiterLimit(AD.MiterLimit),
        PenDash(AD.PenDash),
        PenDashPhase(AD.PenDashPhase),
        Dash(AD.Dash),
        DashPhase(AD.DashPhase),
        StrokeAlpha(AD.StrokeAlpha),
        FillAlpha(AD.FillAlpha),
        BlendMode(AD.BlendMode),
        FillRule(AD.FillRule),
        FillPattern(AD.FillPattern),
        StrokePattern(AD.StrokePattern),
        DeviceMatrix(AD.Matrix),
        FillPatternMatrix(AD.FillPatternMatrix),
        StrokePatternMatrix(AD.StrokePatternMatrix),
        FillCells(std::move(AD.FillCells)),
        StrokeCells(std::move(AD.StrokeCells)) {
    AD.FillCells.clear();
    AD.StrokeCells.clear();
  }
  ~TCellScope() {
    R.Matrix = Matrix;
    R.UseInheritedState = false;
    if (R.FontCollection != nullptr) R.FontCollection->Current = Font;
    D.SetPatternCells(false, std::move(FillCells));
    D.SetPatternCells(true, std::move(StrokeCells));
    D.FillColor = FillColor, D.StrokeColor = StrokeColor, D.LineWidth = LineWidth;
    D.LineCap = LineCap, D.LineJoin = LineJoin, D.MiterLimit = MiterLimit;
    D.PenDash = std::move(PenDash), D.PenDashPhase = PenDashPhase, D.Dash = std::move(Dash);
    D.DashPhase = DashPhase, D.StrokeAlpha = StrokeAlpha, D.FillAlpha = FillAlpha;
    D.BlendMode = BlendMode, D.FillRule = FillRule;
    D.FillPattern = FillPattern, D.StrokePattern = StrokePattern, D.Matrix = DeviceMatrix;
    D.FillPatternMatrix = FillPatternMatrix, D.StrokePatternMatrix = StrokePatternMatrix;
  }
  TCellScope(const TCellScope&) = delete;
  TCellScope& operator=(const TCellScope&) = delete;
};

// Interprets the pattern's content on the device's current target from the initial graphics state,
// with M as the cell's transformation.
void InterpretCell(TPDFRenderView& R, TPDFVantrel& D, TVPLPattern& P, const TPDFMatrix& M, int32_t Color) {
  R.Matrix = M;
  D.SetMatrix(M);
  TPDFGraphicsState initial;
  if (P.PaintType == 2) {
    // An uncoloured cell is shapes only: they take the colour the pattern was selected with.
    initial.FillColor = initial.StrokeColor = Color;
    initial.FillColorSpace = initial.StrokeColorSpace = "DeviceRGB";
  }
  R.InheritedGraphicsState = initial;
  R.UseInheritedState = true;
  R.Interpret(&D, P.CellContent, P.CellReference, "");
  R.UseInheritedState = false;
}

// Draws the pattern's content once per placement (pattern space to cell pixels), each cut to the
// pattern's box, into a new Width x Height cell; nil when the content is already being drawn further
// up (a pattern whose cell paints with itself) or the device cannot make the cell.
TPDFCellImage DrawCell(TPDFContentFrame& Frame, TVPLPattern& P, int32_t Width, int32_t Height,
                       const std::vector<TPDFMatrix>& Placements, int32_t Color) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFVantrel& d = *Frame.FrameDevice();
  TPDFRenderView::TNestedRun run(r, P.CellContent);
  if (!run.Entered()) return {};
  TCellScope scope(r, d);
  r.SpendWork(1 + int64_t(Width) * Height / 1024);
  if (!d.BeginPatternCell(Width, Height)) return {};
  for (const TPDFMatrix& m : Placements) {
    // Devices keep their clip in the saved state or in the snapshot: both are taken.
    d.SaveState();
    const TPDFClipHandle clip = d.SaveClip();
    d.ClipToBox(m, P.BBox[0], P.BBox[1], P.BBox[2], P.BBox[3]);
    InterpretCell(r, d, P, m, Color);
    d.RestoreClip(clip);
    d.RestoreState();
  }
  return d.EndPatternCell(nullptr);
}

}  // namespace

std::shared_ptr<TVPLPattern> FindPattern(TPDFContentFrame& Frame, std::string_view Name) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFDictionary* resources = Frame.FrameResources();
  if (resources == nullptr || Name.empty()) return nullptr;
  const std::string key = DecodeNameToken(Name);
  TPDFObject* entry = nullptr;
  for (const char* kind : {"Pattern", "Shading"}) {
    TPDFObject* list = r.ResolveObject(resources->GetValue(kind));
    if (list != nullptr && list->IsDictionary() && (entry = list->AsDictionary()->GetValue(key)) != nullptr) break;
  }
  TPDFObject* target = r.ResolveObject(entry);
  if (target == nullptr) return nullptr;
  TPDFStream* stream = target->AsStream();
  TPDFDictionary* dict = stream != nullptr ? stream->Dict : target->AsDictionary();
  if (dict == nullptr) return nullptr;
  if (auto found = r.Patterns.find(dict); found != r.Patterns.end()) return found->second;

  auto pattern = std::make_shared<TVPLPattern>(r.ColorManager.get());
  pattern->OnResolve = [&r](TPDFIndRef* Ref) { return r.ResolveObject(Ref); };
  if (r.IsMatrixDevice()) pattern->SetFullMode();
  TPDFObject* type = r.ResolveObject(dict->GetValue("PatternType"));
  const bool tiling = type != nullptr && type->IsNumeric() && type->AsNumeric()->Value == 1;
  // A tiling pattern's stream is its cell's content, drawn by the interpreter; only a shading's
  // stream (mesh data) is data the pattern keeps.
  pattern->Load(dict, tiling || !pattern->FullMode ? nullptr : stream);
  if (tiling) {
    pattern->CellContent = stream;
    pattern->CellReference = entry != nullptr && entry->IsIndRef() ? entry : nullptr;
  }
  const int64_t bytes = int64_t(pattern->ShadingData.size() + pattern->Stops.size() * 32) + 512;
  if (r.Patterns.size() >= kCachedPatterns || r.PatternBytes + bytes > kCachedPatternBytes) {
    r.Patterns.clear();
    r.PatternBytes = 0;
  }
  r.Patterns.emplace(dict, pattern);
  r.PatternBytes += bytes;
  return pattern;
}

void RenderTilingCell(TPDFContentFrame& Frame, TVPLPattern& P, const TPDFMatrix& M, int32_t Color) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFVantrel* d = Frame.FrameDevice();
  if (d == nullptr || !r.IsMatrixDevice() || d->PatternCellForm() != TPDFCellForm::Pixels) return;
  if (P.Kind != TVPLPattern::KindTiling || P.CellContent == nullptr || P.PatternType == 0) return;
  const int32_t colour = P.PaintType == 2 ? Color : -1;
  const std::array<double, 6> placement{M.a, M.b, M.c, M.d, M.e, M.f};
  // The cell already drawn serves while neither its placement nor its colour changes.
  if (!P.CellPixels.empty() && P.CellPlacement == placement && P.CellColour == colour) return;
  const TPDFRectF box = Bounds(M, P.BBox[0], P.BBox[1], P.BBox[2], P.BBox[3]);
  const double w = std::ceil(double(box.Width)), h = std::ceil(double(box.Height));
  if (!(w >= 1 && h >= 1) || w * h >= double(EngineLimits().MaxPatternCellPixels)) {
    // A cell of no size, or one too big to hold, disables the pattern.
    P.PatternType = 0;
    P.CellPixels.clear();
    P.CellWidth = P.CellHeight = 0;
    return;
  }
  TPDFRenderView::TNestedRun run(r, P.CellContent);
  if (!run.Entered()) return;
  const int32_t W = int32_t(w), H = int32_t(h);
  std::vector<uint32_t> pixels(size_t(W) * size_t(H), 0);
  if (!d->BeginPatternCell(W, H)) return;
  {
    // The page is made the target again however the drawing ends; the pixels are read only from a
    // cell drawn to its end.
    struct TTile {
      TPDFVantrel& D;
      uint32_t* Pixels;
      bool Drawn = false;
      ~TTile() { D.EndPatternCell(Drawn ? Pixels : nullptr); }
    } put{*d, pixels.data()};
    TCellScope scope(r, *d);
    InterpretCell(r, *d, P, Then(M, {1, 0, 0, 1, -double(box.X), -double(box.Y)}), Color);
    put.Drawn = true;
  }
  P.CellPixels = std::move(pixels);
  P.CellWidth = W;
  P.CellHeight = H;
  P.CellPlacement = placement;
  P.CellColour = colour;
}

void PreparePatternCells(TPDFContentFrame& Frame, TVPLPattern& P, const TPDFMatrix& M, int32_t Color, bool Stroke) {
  TPDFVantrel* device = Frame.FrameDevice();
  if (device == nullptr) return;
  const TPDFCellForm form = device->PatternCellForm();
  if (form == TPDFCellForm::Pixels) return RenderTilingCell(Frame, P, M, Color);
  // The cells of the last paint are replaced whatever happens here: they go before the new ones are
  // drawn, so that two sets of (possibly page-sized) cells are never held at once.
  device->SetPatternCells(Stroke, {});
  std::vector<TPDFPatternCell> cells;
  struct THand {
    TPDFVantrel* D;
    bool Stroke;
    std::vector<TPDFPatternCell>& Cells;
    ~THand() { D->SetPatternCells(Stroke, std::move(Cells)); }
  } hand{device, Stroke, cells};
  if (form != TPDFCellForm::Images) return;
  if (P.Kind != TVPLPattern::KindTiling || P.CellContent == nullptr || P.CellReference == nullptr) return;
  const double xs = std::fabs(P.XStep), ys = std::fabs(P.YStep);
  const double bx1 = P.BBox[0], by1 = P.BBox[1], bw = P.BBox[2] - P.BBox[0], bh = P.BBox[3] - P.BBox[1];
  // Steps or a box of no size (or not numbers) make no cell: nothing is painted.
  if (!(xs > 0 && ys > 0 && bw > 0 && bh > 0) || !std::isfinite(xs * ys * bw * bh)) return;
  TPDFMatrix inverse;
  if (!Invert(M, inverse)) return;

  TPDFRectF area;
  if (!device->GetVisibleClipBounds(area)) return;
  TPDFRectF path;
  if (device->GetPathBounds(path) && !Intersect(area, path)) return;
  if (!(area.Width > 0 && area.Height > 0)) return;
  const TPDFRectF seen = Bounds(inverse, area.X, area.Y, area.X + area.Width, area.Y + area.Height);
  const double i1 = std::ceil((seen.X - (bx1 + bw)) / xs), i2 = std::floor((seen.X + seen.Width - bx1) / xs);
  const double j1 = std::ceil((seen.Y - (by1 + bh)) / ys), j2 = std::floor((seen.Y + seen.Height - by1) / ys);
  if (!(i2 >= i1 && j2 >= j1)) return;
  const TEngineLimits& limits = EngineLimits();

  if ((i2 - i1 + 1) * (j2 - j1 + 1) <= limits.MaxPatternCopies) {
    // Few copies show: each is drawn where it lands, at the device's own pixels.
    for (double j = j1; j <= j2; ++j)
      for (double i = i1; i <= i2; ++i) {
        const TPDFMatrix place = Then({1, 0, 0, 1, i * xs, j * ys}, M);
        TPDFRectF r = Bounds(place, bx1, by1, bx1 + bw, by1 + bh);
        if (!Intersect(r, area)) continue;
        const double rx = std::floor(r.X), ry = std::floor(r.Y);
        const double w = std::ceil(r.X + r.Width) - rx, h = std::ceil(r.Y + r.Height) - ry;
        const double cap = double(std::min<int64_t>(limits.MaxPatternCellPixels, kCopyPixels));
        const double f = std::min(1.0, std::sqrt(cap / (w * h)));
        const int32_t W = std::max(1, int32_t(std::ceil(w * f))), H = std::max(1, int32_t(std::ceil(h * f)));
        const TPDFMatrix toCell = Then({1, 0, 0, 1, -rx, -ry}, {f, 0, 0, f, 0, 0});
        const TPDFCellImage image = DrawCell(Frame, P, W, H, {Then(place, toCell)}, Color);
        if (!image) continue;
        cells.push_back({image, W, H, {1 / f, 0, 0, 1 / f, rx, ry}, false, true});
      }
    return;
  }

  // Many copies: one cell of one step each way, at the device's scale, repeated.
  const double sx = std::hypot(M.a, M.b), sy = std::hypot(M.c, M.d);
  double nx = std::clamp(std::round(xs * sx), 1.0, double(limits.MaxPatternCellSide));
  double ny = std::clamp(std::round(ys * sy), 1.0, double(limits.MaxPatternCellSide));
  if (nx * ny > double(limits.MaxPatternCellPixels)) {
    const double f = std::sqrt(double(limits.MaxPatternCellPixels) / (nx * ny));
    nx = std::max(1.0, std::floor(nx * f)), ny = std::max(1.0, std::floor(ny * f));
  }
  const int32_t W = int32_t(nx), H = int32_t(ny);
  const int32_t key = P.PaintType == 2 ? Color : -1;
  TPDFCellImage image = device->FindCell(P.Serial, key, W, H);
  const TPDFMatrix toCell = Then({1, 0, 0, 1, -bx1, -by1}, {nx / xs, 0, 0, ny / ys, 0, 0});
  if (!image) {
    // A box larger than a step overlaps the next cells: those copies are drawn into this one too.
    std::vector<TPDFMatrix> placements;
    const double ilo = std::max(std::floor(-bw / xs) + 1, -7.0), jlo = std::max(std::floor(-bh / ys) + 1, -7.0);
    for (double j = jlo; j <= 0; ++j)
      for (double i = ilo; i <= 0; ++i) placements.push_back(Then({1, 0, 0, 1, i * xs, j * ys}, toCell));
    image = DrawCell(Frame, P, W, H, placements, Color);
    if (!image) return;
    device->KeepCell(P.Serial, key, W, H, image);
  }
  TPDFMatrix fromCell;
  if (!Invert(toCell, fromCell)) return;
  cells.push_back({image, W, H, Then(fromCell, M), true, false});
}

}  // namespace engine
