/*
 * Draws paths, pictures, glyphs and pattern cells through GDI+ on T.Graphics. A path is built
 * either directly in T.Path or as collected points that PreparePath turns into T.Path; painting or
 * ending it then applies a pending clip and deletes it. Clips are kept as region snapshots whose
 * pointers serve as handles, and P.CurrentClip names the one in force, or 0. Pattern cells are
 * drawn by swapping T.Graphics for a bitmap's graphics, so each begun cell must be ended,
 * innermost first, to get the former target back. Pictures become a GDI+ image that lives for one
 * draw, and those placed by three corners with the fill's opacity go through DrawImagePoints.
 */
#include "engine/render/devices/backends/GDIPlusBackEnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/codecs/JPEG.h"
#include "engine/render/devices/backends/ImageData.h"
#include "engine/render/devices/outputs/Printing.h"
#include "engine/render/devices/state/ImageCoding.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PNGCodec.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace gdi = platform::gdi;

namespace {

// The largest coordinate, either sign, at which LineTo still leaves a path drawable. EndPath does
// not clip with a path that went past it.
constexpr double kDrawableLimit = 100000;

// Null when GDI+ refuses the matrix; the brushes here are then used without a transformation.
gp::GpMatrix* MakeGdipMatrix(TNVPLGDIPlus& G, const TPDFMatrix& M) {
  gp::GpMatrix* m = nullptr;
  if (G.GdipCreateMatrix2(float(M.a), float(M.b), float(M.c), float(M.d), float(M.e), float(M.f), &m) != gp::Ok)
    return nullptr;
  return m;
}

}  // namespace

// Cells already ended are not among these: EndPatternCell takes its frame off the list and hands
// the image to its caller.
TPDFGDIPlusBackEnd::~TPDFGDIPlusBackEnd() {
  // Cells still being drawn when the device goes: their images go with it.
  for (TPDFCellTargetSave& save : cellFrames_)
    if (save.Image.Gdip && T.GDIPlus) T.GDIPlus->GdipDisposeImage(save.Image.Gdip);
}

// ------------------------------------------------------------------ paths

uint32_t TPDFGDIPlusBackEnd::GlyphMaskMode(const TPDFPaintState&) {
  // The answer names the conditions a mask is made under, so that masks made at different quality
  // settings can be told apart: back end from bit 16 up, smoothing mode in bits 8 to 15, pixel
  // offset mode in bits 0 to 7. Smoothing 4 with offset 2, for instance, gives 0x0402 in the low
  // half. It is 0 when there is no graphics, an entry point is missing or a mode cannot be read.
  TNVPLGDIPlus& G = *T.GDIPlus;
  if (!T.Graphics || !G.QmGdipRasterizePathMask || !G.QmGdipFillMask || !G.GdipGetSmoothingMode ||
      !G.GdipGetPixelOffsetMode)
    return 0;
  gp::SmoothingMode smoothing{};
  gp::PixelOffsetMode offset{};
  if (G.GdipGetSmoothingMode(T.Graphics, &smoothing) != gp::Ok ||
      G.GdipGetPixelOffsetMode(T.Graphics, &offset) != gp::Ok)
    return 0;
  return uint32_t(TPDFDeviceTargets::BackEndGDIPlus) << 16 | (uint32_t(smoothing) & 0xFF) << 8 |
         (uint32_t(offset) & 0xFF);
}

// Turns the outline into GDI+ point and type arrays, makes a winding path of them and has it
// rasterized into Mask. Mask's width, height, stride and bits must be set up beforehand: they are
// used here as they stand. The colour plays no part, so PaintGlyphMask can paint one mask in
// different colours.
bool TPDFGDIPlusBackEnd::RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
  TNVPLGDIPlus& G = *T.GDIPlus;
  if (!T.Graphics || !G.QmGdipRasterizePathMask || !G.GdipCreatePath2) return false;
  // The same float points the device's own path would hold, handed over in one call: a call a
  // segment would cost more than the few hundred pixels of the mask. An element adds at most a
  // start and three points.
  maskPoints_.resize(size_t(Outline.Count) * 4);
  // Both arrays are members and keep their storage from glyph to glyph. Entries past n may be left
  // over from an earlier outline, which is why n, not the array size, is passed on.
  maskTypes_.resize(maskPoints_.size());
  size_t n = 0;
  // A segment after a closed figure starts the next one where the last point was.
  float x = 0, y = 0;
  // False until the figure has its first segment. The start point is written only then, so a move
  // followed by another move leaves no stray point. Move (0,0), line (10,0), line (10,10), close
  // gives three points: a start and two lines, the last one flagged as closing.
  bool open = false;
  auto add = [&](uint8_t Type, double X, double Y) {
    // Only the first segment after a move or a close gets here with no figure open; it writes the
    // start point before its own.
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
      // A move only notes where the next figure would start.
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
        // Closing is a flag on the figure's last point, not a point of its own. With no open
        // figure there is nothing to flag, and n may even be 0.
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
      G.QmGdipRasterizePathMask(T.Graphics, path, Mask.Width, Mask.Height, Mask.Bits.data(), Mask.Stride);
  // The path goes whether or not the rasterizing worked; the status was taken before.
  G.GdipDeletePath(path);
  return status == gp::Ok;
}

// The fill's colour and opacity come in here, in one ARGB value; X and Y place the mask's corner
// on whole pixels. False means that the mask was not painted.
bool TPDFGDIPlusBackEnd::PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y, const TPDFPaintState& S) {
  TNVPLGDIPlus& G = *T.GDIPlus;
  if (!T.Graphics || !G.QmGdipFillMask) return false;
  return G.QmGdipFillMask(T.Graphics, ARGB(S.FillColor, S.FillAlpha), Mask.Bits.data(), Mask.Stride, Mask.Width,
                          Mask.Height, X, Y) == gp::Ok;
}

// Drops a path left unfinished and starts an empty one. When points are collected, T.Path stays
// null until PreparePath, and the fill rule is taken at that moment; otherwise the path gets the
// rule now and SetFillRule can still change it.
void TPDFGDIPlusBackEnd::NewPath(const TPDFPaintState& S) {
  if (T.Path) T.GDIPlus->GdipDeletePath(T.Path);
  T.Path = nullptr;
  if (T.PointArrayPaths) {
    T.PathPoints.assign(32, gp::GpPointF{});
    T.PathTypes.assign(32, 0);
    T.PathPointCount = 0;
    return;
  }
  T.GDIPlus->GdipCreatePath(S.FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &T.Path);
}

// PathPointCount, not the size of the arrays, says how many points are in use. Both arrays must
// stay equally long, as they share the index.
void TPDFGDIPlusBackEnd::AddPathPoint(uint8_t Type, double X, double Y) {
  const size_t at = size_t(T.PathPointCount);
  if (at >= T.PathPoints.size()) {
    // Doubling keeps long paths from reallocating at each point: 32 entries become 64 when the
    // 33rd point arrives.
    T.PathPoints.resize(std::max<size_t>(32, T.PathPoints.size() * 2));
    T.PathTypes.resize(T.PathPoints.size());
  }
  T.PathPoints[at] = gp::GpPointF{float(X), float(Y)};
  T.PathTypes[at] = Type;
  ++T.PathPointCount;
}

// Without collected points only a new figure is started: the coordinates reach GDI+ with the next
// segment, which begins at P's current point. The types given to AddPathPoint are GDI+'s own: 0
// start, 1 line, 3 Bezier.
void TPDFGDIPlusBackEnd::MoveTo(double X, double Y) {
  if (T.PointArrayPaths) return AddPathPoint(0, X, Y);
  if (T.Path) T.GDIPlus->GdipStartPathFigure(T.Path);
}

void TPDFGDIPlusBackEnd::LineTo(double X, double Y, TPDFPathState& P) {
  if (T.PointArrayPaths) return AddPathPoint(1, X, Y);
  if (!T.Path) return;
  // P must still hold the end of the previous segment here, since GDI+ is given both ends of the
  // line. Updating it to X, Y before this call would make the line zero long.
  T.GDIPlus->GdipAddPathLine(T.Path, float(P.CurrentX), float(P.CurrentY), float(X), float(Y));
  // Written as a negated test so that NaN, which fails each comparison, also counts as out of
  // range. 100000 still passes, 100001 does not.
  if (!(std::fabs(X) <= kDrawableLimit && std::fabs(Y) <= kDrawableLimit)) P.PathDrawable = false;
}

// A collected curve is three points of type 3 and starts at the point before them. A direct one
// names its start, so P must not have moved on yet.
void TPDFGDIPlusBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                 const TPDFPathState& P) {
  if (T.PointArrayPaths) {
    AddPathPoint(3, X1, Y1);
    AddPathPoint(3, X2, Y2);
    return AddPathPoint(3, X3, Y3);
  }
  if (!T.Path) return;
  T.GDIPlus->GdipAddPathBezier(T.Path, float(P.CurrentX), float(P.CurrentY), float(X1), float(Y1), float(X2), float(Y2),
                               float(X3), float(Y3));
}

void TPDFGDIPlusBackEnd::ClosePath() {
  if (T.PointArrayPaths) {
    // 0x80 is GDI+'s close flag, added to the type of the last point; a line end of type 1 becomes
    // 0x81. The type itself has to survive, hence the or.
    if (T.PathPointCount > 0) T.PathTypes[size_t(T.PathPointCount) - 1] |= 0x80;
    return;
  }
  if (T.Path) T.GDIPlus->GdipClosePathFigure(T.Path);
}

void TPDFGDIPlusBackEnd::Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) { PaintGDIPlus(Paint, S, P); }

// Rule 1 is winding, 2 is alternate, and other values change nothing. While points are only being
// collected there is no T.Path to change; PreparePath uses the rule it is handed.
void TPDFGDIPlusBackEnd::SetFillRule(uint8_t Rule) {
  if (T.Path && (Rule == 1 || Rule == 2))
    T.GDIPlus->GdipSetPathFillMode(T.Path, Rule == 1 ? gp::FillModeWinding : gp::FillModeAlternate);
}

// A ThinLineWidth of 0 turns the replacement off. With 0.5, widths of 0.2 and 1.0 both become 0.5,
// while 1.2 stays as it is.
double TPDFGDIPlusBackEnd::PenWidth(double Width) {
  return T.Settings.ThinLineWidth != 0 && Width <= 1.0 ? T.Settings.ThinLineWidth : Width;
}

// Ends a path without painting it. Its remaining use is the pending clip, which is narrowed by the
// path if the settings allow clipping and the path stayed within the drawable range.
void TPDFGDIPlusBackEnd::EndPath(const TPDFPaintState& S, TPDFPathState& P) {
  // Collected points make their path first, so that a pending clip takes them.
  if (T.PointArrayPaths && T.PathPointCount > 0) PreparePath(S.FillRule, P);
  if (!T.Path) return;
  PreparePath(S.FillRule, P);
  if (P.ClipPending && T.Settings.ApplyClipping && P.PathDrawable)
    T.GDIPlus->GdipSetClipPath(T.Graphics, T.Path, gp::CombineModeIntersect);
  // The clip in force is no longer the snapshot the handle named. Were the handle kept,
  // RestoreClip would take that snapshot for the current clip and skip putting it back.
  if (P.ClipPending) P.CurrentClip = 0;
  T.GDIPlus->GdipDeletePath(T.Path);
  T.Path = nullptr;
}

// Makes the visible clip's rectangle the current path, through the host's path calls, and leaves
// it there for the caller to paint. False, with no path begun, when the clip is empty; the negated
// tests also refuse NaN.
bool TPDFGDIPlusBackEnd::PathOverClip() {
  TPDFRectF r;
  if (!GetVisibleClipBounds(r) || !(r.Width > 0) || !(r.Height > 0)) return false;
  H.NewPath();
  H.MoveTo(r.X, r.Y);
  H.LineTo(r.X + r.Width, r.Y);
  H.LineTo(r.X + r.Width, r.Y + r.Height);
  H.LineTo(r.X, r.Y + r.Height);
  H.ClosePath();
  return true;
}

// R is emptied first, so a caller that gets false holds a zero rectangle and not an old one.
bool TPDFGDIPlusBackEnd::GetVisibleClipBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (!T.Graphics) return false;
  gp::GpRectF b;
  if (T.GDIPlus->GdipGetVisibleClipBounds(T.Graphics, &b) != gp::Ok) return false;
  R = {b.X, b.Y, b.Width, b.Height};
  return true;
}

// The box of the path, widened on each side by the whole line width. A path from x 10 to 30 with a
// width of 2 gives X 8 and Width 24. Collected points are turned into T.Path here, so the path
// must be complete: points added afterwards would make a new path that replaces this one.
bool TPDFGDIPlusBackEnd::GetPathBounds(TPDFRectF& R, const TPDFPaintState& S, const TPDFPathState& P) {
  R = TPDFRectF{};
  if (T.PointArrayPaths && T.PathPointCount > 0) PreparePath(S.FillRule, P);
  if (!T.Path) return false;
  gp::GpRectF b;
  if (T.GDIPlus->GdipGetPathWorldBounds(T.Path, &b, nullptr, nullptr) != gp::Ok) return false;
  const float w = float(S.LineWidth);
  R = {b.X - w, b.Y - w, b.Width + 2 * w, b.Height + 2 * w};
  return true;
}

// The bitmap is encoded while its canvas is locked, and the lock is gone before GDI+ reads the
// copy.
void TPDFGDIPlusBackEnd::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  platform::TMemoryStream data;
  {
    platform::TCanvasLock lock(Bitmap.Canvas());
    Bitmap.SaveToStream(data);
  }
  WithImage(data, false, [&](gp::GpImage* image) {
    T.GDIPlus->GdipDrawImageRect(T.Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

void TPDFGDIPlusBackEnd::DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& Dv, double& E,
                                   double& F) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  // The graphic in its own format, read back by GDI+ and laid on the parallelogram.
  platform::TMemoryStream data;
  Graphic->SaveToStream(data);
  WithImage(data, false, [&](gp::GpImage* image) {
    // Three corners: top-left, top-right and bottom-left. GDI+ works out the fourth, so turned and
    // sheared placements need nothing more.
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
    // Picture quality is set for this draw alone; path quality is put back straight after, for the
    // paths that follow on the same graphics.
    H.ApplyImageQuality(false);
    T.GDIPlus->GdipDrawImagePoints(T.Graphics, image, points, 3);
    H.ApplyPathQuality();
  });
}

// Font must be a GDI+ font such as MakeSystemFont answers; the void pointer is cast without a
// check.
void TPDFGDIPlusBackEnd::DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M, const TPDFPaintState& S) {
  DrawGlyphGDIPlus(static_cast<gp::GpFont*>(Font), Code, M, S);
}

TPDFCellForm TPDFGDIPlusBackEnd::PatternCellForm() {
  return T.Graphics != nullptr ? TPDFCellForm::Images : TPDFCellForm::None;
}

// Cells may nest: each frame holds the target that was in force when its cell began. A failed
// start pushes nothing, so it must not be matched by EndPatternCell.
bool TPDFGDIPlusBackEnd::BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) {
  TPDFCellTargetSave save;
  if (!BeginCellTarget(Width, Height, save, P)) return false;
  cellFrames_.push_back(save);
  return true;
}

// Answers the innermost cell's image, which is then the caller's to dispose of, or an empty one
// when no cell is open. The pixel buffer is not used: the drawing is already in a GDI+ bitmap.
TPDFCellImage TPDFGDIPlusBackEnd::EndPatternCell(uint32_t*, TPDFPathState& P) {
  if (cellFrames_.empty()) return {};
  TPDFCellTargetSave save = cellFrames_.back();
  cellFrames_.pop_back();
  return EndCellTarget(save, P);
}

uint32_t TPDFGDIPlusBackEnd::ARGB(int32_t Color, double Alpha) const {
  // Opacity outside 0..1 (or not a number) would spill into the colour bits.
  const double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
  const uint32_t c = uint32_t(Color);
  // Color has red in its low byte, GDI+ wants blue there, so the two change places and green
  // stays. Color 0x00332211 at opacity 0.5 gives 0x80112233, as 127.5 rounds to the even 128.
  return uint32_t(std::nearbyint(a * 255)) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Makes T.Path ready for painting, clipping or measuring. It may be called more than once for one
// path: the points are converted the first time, and a later call finds the count at 0 and keeps
// the path. T.Path can still be null afterwards, so callers test it.
void TPDFGDIPlusBackEnd::PreparePath(uint8_t FillRule, const TPDFPathState& P) {
  if (T.PointArrayPaths && T.PathPointCount > 0) {
    // The collected points become the GDI+ path now, once.
    if (T.Path) T.GDIPlus->GdipDeletePath(T.Path);
    T.Path = nullptr;
    T.GDIPlus->GdipCreatePath2(T.PathPoints.data(), T.PathTypes.data(), T.PathPointCount,
                               FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &T.Path);
    // Marks the points as used. A later call would otherwise throw the finished path away and
    // build it again.
    T.PathPointCount = 0;
  }
  if (!T.Path) return;
  // A path of exactly two points, a single line, gets one more segment of zero length at the
  // current point.
  int32_t count = 0;
  if (T.GDIPlus->GdipGetPointCount(T.Path, &count) == gp::Ok && count == 2)
    T.GDIPlus->GdipAddPathLine(T.Path, float(P.CurrentX), float(P.CurrentY), float(P.CurrentX), float(P.CurrentY));
}

// A pen in pixel units painting with Brush, or with the stroke colour when Brush is null. The
// caller deletes the pen; Brush stays the caller's and must live until then. Null when GDI+ makes
// none.
gp::GpPen* TPDFGDIPlusBackEnd::MakePen(gp::GpBrush* Brush, const TPDFPaintState& S) {
  gp::GpPen* pen = nullptr;
  if (Brush)
    T.GDIPlus->GdipCreatePen2(Brush, float(S.LineWidth), gp::UnitPixel, &pen);
  else {
    // Pens draw at least a pixel wide: a thinner line then covers its share of that pixel.
    const bool fade = T.Settings.HairlineResolution > 0 && S.LineWidth >= 0 && S.LineWidth < 1;
    T.GDIPlus->GdipCreatePen1(ARGB(S.StrokeColor, fade ? S.StrokeAlpha * S.LineWidth : S.StrokeAlpha),
                              float(S.LineWidth), gp::UnitPixel, &pen);
  }
  if (!pen) return nullptr;
  if (!S.PenDash.empty()) {
    // GDI+ reads dash lengths and offset as multiples of the pen's width, and nothing is converted
    // here, so PenDash and PenDashPhase must already be in that unit.
    T.GDIPlus->GdipSetPenDashArray(pen, S.PenDash.data(), int32_t(S.PenDash.size()));
    T.GDIPlus->GdipSetPenDashOffset(pen, float(S.PenDashPhase));
  }
  // Indexed by the PDF numbers for joins; a number outside 0 to 2 leaves GDI+'s default in place.
  // The caps below work the same way.
  static const gp::GpLineJoin joins[] = {gp::LineJoinMiter, gp::LineJoinRound, gp::LineJoinBevel};
  if (S.LineJoin >= 0 && S.LineJoin <= 2) T.GDIPlus->GdipSetPenLineJoin(pen, joins[S.LineJoin]);
  static const gp::GpLineCap caps[] = {gp::LineCapFlat, gp::LineCapRound, gp::LineCapSquare};
  // GDI+ has no square dash cap, so dashes under square line caps end flat.
  static const gp::GpDashCap dashCaps[] = {gp::DashCapFlat, gp::DashCapRound, gp::DashCapFlat};
  if (S.LineCap >= 0 && S.LineCap <= 2) {
    T.GDIPlus->GdipSetPenStartCap(pen, caps[S.LineCap]);
    T.GDIPlus->GdipSetPenEndCap(pen, caps[S.LineCap]);
    T.GDIPlus->GdipSetPenDashCap197819(pen, dashCaps[S.LineCap]);
  }
  T.GDIPlus->GdipSetPenMiterLimit(pen, float(S.MiterLimit));
  return pen;
}

// A brush for an axial or radial shading, placed by M, with Alpha worked into each stop's colour.
// Null for other kinds, for a shading without stops and when GDI+ refuses; otherwise the caller
// deletes the brush.
gp::GpBrush* TPDFGDIPlusBackEnd::CreatePatternBrush(TVPLPattern* Pattern, const TPDFMatrix& M, double Alpha) {
  if (!T.GDIPlus || Pattern == nullptr) return nullptr;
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
  // One stop is one colour everywhere. It also has to leave before the ends are pinned below,
  // where first and last would be the same entry.
  if (n == 1) {
    T.GDIPlus->GdipCreateSolidFill(colors[0], &brush);
    return brush;
  }
  // The gradient runs from exactly 0 to exactly 1, whatever rounding did to the ends.
  positions.front() = 0;
  // GDI+ takes a blend only if its positions begin at 0 and end at 1. Stops at 0.0001, 0.4 and
  // 0.9999 are passed as 0, 0.4 and 1.
  positions.back() = 1;
  float coords[6];
  for (int i = 0; i < 6; ++i) coords[i] = float(Pattern->GetCoords(i));
  // The preferred way: it handles both kinds and is told whether the shading extends beyond either
  // end.
  if (T.GDIPlus->QmGdipCreateShadingBrush) {
    if (T.GDIPlus->QmGdipCreateShadingBrush(axial ? 1 : 2, coords, Pattern->GetExtend(0), Pattern->GetExtend(1),
                                            colors.data(), positions.data(), n, &brush) != gp::Ok)
      return nullptr;
  } else {
    // A GDI+ without the shading brush: axial shadings as a line brush, which repeats past its ends.
    if (!axial) return nullptr;
    const gp::GpPointF p1{coords[0], coords[1]}, p2{coords[2], coords[3]};
    if (T.GDIPlus->GdipCreateLineBrush(&p1, &p2, colors.front(), colors.back(), gp::WrapModeTile, &brush) != gp::Ok)
      return nullptr;
    // The line brush was made from the two end colours alone; stops in between have to be set as a
    // blend.
    if (n > 2) T.GDIPlus->GdipSetLinePresetBlend(brush, colors.data(), positions.data(), n);
  }
  // Matrices are left to the stand-in, which frees them itself.
  if (gp::GpMatrix* m = MakeGdipMatrix(*T.GDIPlus, M)) T.GDIPlus->GdipSetLineTransform(brush, m);
  return brush;
}

// Fills or strokes T.Path once, with the plain colour, with each tiling cell in turn or with a
// shading. The path is left in place, since a stroke or a clip may still need it.
void TPDFGDIPlusBackEnd::PaintGDIPlusWith(bool StrokeIt, const TPDFPaintState& S) {
  TVPLPattern* pattern = StrokeIt ? S.StrokePattern : S.FillPattern;
  const double alpha = StrokeIt ? S.StrokeAlpha : S.FillAlpha;
  // The one place where the path is painted, whatever the source. A null brush means the plain
  // stroke colour when stroking and nothing at all when filling.
  auto paint = [&](gp::GpBrush* Brush) {
    if (StrokeIt) {
      // Pens with a brush need this entry point; without it a patterned stroke is left out.
      if (Brush && !T.GDIPlus->GdipCreatePen2) return;
      if (gp::GpPen* pen = MakePen(Brush, S)) {
        T.GDIPlus->GdipDrawPath(T.Graphics, pen, T.Path);
        T.GDIPlus->GdipDeletePen(pen);
      }
    } else if (Brush) {
      T.GDIPlus->GdipFillPath(T.Graphics, Brush, T.Path);
    }
  };
  if (pattern == nullptr) {
    if (StrokeIt) return paint(nullptr);
    gp::GpSolidFill* brush = nullptr;
    T.GDIPlus->GdipCreateSolidFill(ARGB(S.FillColor, S.FillAlpha), &brush);
    paint(brush);
    if (brush) T.GDIPlus->GdipDeleteBrush(brush);
    return;
  }
  if (pattern->Kind == TVPLPattern::KindTiling) {
    // The cells are painted one over the other, each across the whole path, so their order in the
    // list is the order of stacking.
    for (const TPDFPatternCell& cell : StrokeIt ? S.StrokeCells : S.FillCells) {
      gp::GpTexture* brush = nullptr;
      // A tiled cell repeats over the path; any other appears once, where its matrix puts it, and
      // clamping leaves the rest unpainted.
      const gp::GpWrapMode wrap = cell.Tiled ? gp::WrapModeTile : gp::WrapModeClamp;
      const float w = float(cell.Width), h = float(cell.Height);
      // The cells are drawn opaque where their content is; the paint's alpha goes on the brush.
      const float a = std::isfinite(alpha) ? float(std::clamp(alpha, 0.0, 1.0)) : 1.0f;
      const gp::GpStatus made = a < 1 && T.GDIPlus->QmGdipCreateTextureAlpha
                                    ? T.GDIPlus->QmGdipCreateTextureAlpha(cell.Image.Gdip, wrap, 0, 0, w, h, a, &brush)
                                    : T.GDIPlus->GdipCreateTexture2(cell.Image.Gdip, wrap, 0, 0, w, h, &brush);
      // One cell that GDI+ refuses does not stop the others.
      if (made != gp::Ok) continue;
      // Takes the cell's own pixels to the device, so a cell drawn at a finer resolution is scaled
      // back here.
      if (gp::GpMatrix* m = MakeGdipMatrix(*T.GDIPlus, cell.ToDevice)) T.GDIPlus->GdipSetTextureTransform(brush, m);
      paint(brush);
      T.GDIPlus->GdipDeleteBrush(brush);
    }
    return;
  }
  const TPDFMatrix& m = StrokeIt ? S.StrokePatternMatrix : S.FillPatternMatrix;
  // Function-based and mesh shadings have no brush here: they paint nothing, and say so.
  if (pattern->Kind != TVPLPattern::KindAxial && pattern->Kind != TVPLPattern::KindRadial)
    return ReportUndrawnPattern(pattern->ShadingType, "GDI+");
  gp::GpBrush* brush = CreatePatternBrush(pattern, m, alpha);
  if (!brush) return;
  // A shading's own box cuts what it paints, for this paint only.
  gp::GpRegion* saved = nullptr;
  if (pattern->HasShadingBox() && T.GDIPlus->GdipCreateRegion(&saved) == gp::Ok) {
    // The clip as it was, copied before the box narrows it, to be put back after the paint.
    T.GDIPlus->GdipGetClip(T.Graphics, saved);
    gp::GpPath* box = nullptr;
    T.GDIPlus->GdipCreatePath(gp::FillModeWinding, &box);
    if (box) {
      // The box's four corners in order around it, in the pattern's space. Each is put through the
      // matrix by itself, so a turned or sheared shading is cut by a turned box. With a scale of 2
      // and an offset of (100, 50), the box 0, 0, 10, 5 runs from (100, 50) to (120, 60).
      const double x[4] = {pattern->BBox[0], pattern->BBox[2], pattern->BBox[2], pattern->BBox[0]};
      const double y[4] = {pattern->BBox[1], pattern->BBox[1], pattern->BBox[3], pattern->BBox[3]};
      for (int i = 0; i < 4; ++i) {
        const int k = (i + 1) % 4;
        T.GDIPlus->GdipAddPathLine(box, float(m.a * x[i] + m.c * y[i] + m.e), float(m.b * x[i] + m.d * y[i] + m.f),
                                   float(m.a * x[k] + m.c * y[k] + m.e), float(m.b * x[k] + m.d * y[k] + m.f));
      }
      T.GDIPlus->GdipClosePathFigure(box);
      T.GDIPlus->GdipSetClipPath(T.Graphics, box, gp::CombineModeIntersect);
      T.GDIPlus->GdipDeletePath(box);
    }
  }
  paint(brush);
  if (saved) {
    // Replace, not intersect, undoes the box exactly. The clip is then what P.CurrentClip says it
    // is, which is why that handle is not touched.
    T.GDIPlus->GdipSetClipRegion(T.Graphics, saved, gp::CombineModeReplace);
    T.GDIPlus->GdipDeleteRegion(saved);
  }
  T.GDIPlus->GdipDeleteBrush(brush);
}

// Paint is a set of bits: 1 fills, 2 strokes, 3 does both. The fill comes first so that the stroke
// lies over its edge.
void TPDFGDIPlusBackEnd::PaintGDIPlus(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
  PreparePath(S.FillRule, P);
  if (!T.Path) return;
  if (Paint & 1) PaintGDIPlusWith(false, S);
  if (Paint & 2) PaintGDIPlusWith(true, S);
  // The clip comes after the painting, so the path is painted under the former clip. The handle is
  // dropped because the narrowed clip matches no snapshot.
  if (P.ClipPending) {
    T.GDIPlus->GdipSetClipPath(T.Graphics, T.Path, gp::CombineModeIntersect);
    P.CurrentClip = 0;
    P.ClipPending = false;
  }
  T.GDIPlus->GdipDeletePath(T.Path);
  T.Path = nullptr;
}

// Answers a handle for the clip in force. A region is copied only if the clip changed since the
// last snapshot, so nested saves without clipping share one handle.
TPDFClipHandle TPDFGDIPlusBackEnd::SaveClip(TPDFPathState& P) {
  if (P.ClipChanged) {
    P.ClipChanged = false;
    gp::GpRegion* region = nullptr;
    T.GDIPlus->GdipCreateRegion(&region);
    T.GDIPlus->GdipGetClip(T.Graphics, region);
    ++T.ClipRegionCount;
    // Grows by 100 slots before the list is full, so the write below has its slot.
    if (T.ClipRegions.size() <= size_t(T.ClipRegionCount)) T.ClipRegions.resize(T.ClipRegions.size() + 100, nullptr);
    // The list holds each region made, since the handle is only its address. The region has to
    // outlive every saved state that carries that handle.
    T.ClipRegions[size_t(T.ClipRegionCount - 1)] = region;
    P.CurrentClip = reinterpret_cast<TPDFClipHandle>(region);
  }
  return P.CurrentClip;
}

// Puts a snapshot back without freeing it, as other saved states may hold the same handle.
void TPDFGDIPlusBackEnd::RestoreClip(TPDFClipHandle Handle, TPDFPathState& P) {
  // A restore without a matching save hands 0: there is no snapshot, so nothing changes.
  if (Handle == 0 || Handle == P.CurrentClip) return;
  P.CurrentClip = Handle;
  T.GDIPlus->GdipSetClipRegion(T.Graphics, reinterpret_cast<gp::GpRegion*>(Handle), gp::CombineModeReplace);
  // The clip is that snapshot again: the next save hands it out instead of taking a copy, so a
  // million q W n Q keep one snapshot, not a million.
  P.ClipChanged = false;
}

// Makes a new bitmap the drawing target and keeps the former target, path and clip state in Save.
// On failure nothing in T or P has changed yet, so the caller simply goes on with the old target.
bool TPDFGDIPlusBackEnd::BeginCellTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save, TPDFPathState& P) {
  if (!T.Graphics || !T.GDIPlus) return false;
  gp::GpBitmap* image = nullptr;
  if (T.GDIPlus->GdipCreateBitmapFromScan0(Width, Height, 0, gp::PixelFormat32bppPARGB, nullptr, &image) != gp::Ok ||
      !image)
    return false;
  gp::GpGraphics* graphics = nullptr;
  if (T.GDIPlus->GdipGetImageGraphicsContext(image, &graphics) != gp::Ok || !graphics) {
    // No graphics could be had for it, and nobody else knows the bitmap yet, so it is freed here.
    T.GDIPlus->GdipDisposeImage(image);
    return false;
  }
  Save = {};
  Save.Graphics = T.Graphics, Save.Path = T.Path, Save.Image.Gdip = image, Save.CurrentClip = P.CurrentClip;
  Save.ClipChanged = P.ClipChanged, Save.ClipPending = P.ClipPending, Save.PathDrawable = P.PathDrawable;
  Save.CurrentX = P.CurrentX, Save.CurrentY = P.CurrentY;
  T.Graphics = graphics;
  // Only forgotten, not deleted: the outer path now belongs to Save, and the cell's NewPath would
  // otherwise free it.
  T.Path = nullptr;
  P.CurrentClip = 0;
  // The cell's graphics has a clip of its own. Handle 0 and this flag make the first SaveClip
  // inside the cell take a snapshot of it instead of handing out the outer one.
  P.ClipChanged = true;
  P.ClipPending = false;
  // A new graphics starts with GDI+'s defaults, so quality and page unit are set anew, after
  // T.Graphics has been switched. With pixel units one step is one pixel of the cell.
  H.ApplyPathQuality();
  T.GDIPlus->GdipSetPageUnit(T.Graphics, gp::UnitPixel);
  return true;
}

// Undoes BeginCellTarget and answers the bitmap, now the caller's. A Save without an image, one
// never begun or already ended, is left alone.
TPDFCellImage TPDFGDIPlusBackEnd::EndCellTarget(TPDFCellTargetSave& Save, TPDFPathState& P) {
  if (!Save.Image) return {};
  // A path the cell left unfinished; it must go before T.Path takes the outer one back.
  if (T.Path) T.GDIPlus->GdipDeletePath(T.Path);
  T.GDIPlus->GdipDeleteGraphics(T.Graphics);
  T.Graphics = Save.Graphics;
  T.Path = Save.Path;
  P.CurrentClip = Save.CurrentClip;
  P.ClipChanged = Save.ClipChanged;
  P.ClipPending = Save.ClipPending;
  P.PathDrawable = Save.PathDrawable;
  P.CurrentX = Save.CurrentX;
  P.CurrentY = Save.CurrentY;
  const TPDFCellImage image = Save.Image;
  // The image has changed hands, so Save must no longer name it: a second call then does nothing.
  Save.Image = {};
  return image;
}

// Loads the encoded picture from its start, lends it to Draw and disposes of it, so Draw must not
// keep the pointer. True means that the picture was loaded, not that drawing it worked.
bool TPDFGDIPlusBackEnd::WithImage(platform::TStream& Data, bool UseICM,
                                   const std::function<void(gp::GpImage*)>& Draw) {
  if (!T.Graphics || !T.GDIPlus) return false;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  TImageBytesStreamAdapter adapter(Data);
  gp::GpImage* image = nullptr;
  // A GDI+ without colour management draws the colours as they are.
  if (UseICM && T.GDIPlus->GdipLoadImageFromStreamICM &&
      T.GDIPlus->GdipLoadImageFromStreamICM(&adapter, &image) != gp::Ok) {
    // The failed attempt may have read part of the stream, so the plain load starts again from the
    // beginning.
    image = nullptr;
    Data.Seek(0, platform::TSeekOrigin::soBeginning);
  }
  if (!image && (!T.GDIPlus->GdipLoadImageFromStream || T.GDIPlus->GdipLoadImageFromStream(&adapter, &image) != gp::Ok))
    return false;
  if (!image) return false;
  // Frees the image however Draw ends, an exception included. GDI+ may read the stream for as long
  // as the image lives; being declared after the adapter, this goes first.
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*T.GDIPlus, image};
  Draw(image);
  return true;
}

bool TPDFGDIPlusBackEnd::DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width,
                                         double Height, bool UseICM) {
  bool drawn = false;
  WithImage(Data, UseICM, [&](gp::GpImage* image) {
    // Frames count from 1, and the first is what a loaded image shows anyway. If the wanted frame
    // cannot be selected, nothing is drawn and the answer stays false.
    if (Frame > 1 && T.GDIPlus->SelectPageFrame(image, Frame) != gp::Ok) return;
    drawn = T.GDIPlus->GdipDrawImageRect(T.Graphics, image, float(X), float(Y), float(Width), float(Height)) == gp::Ok;
  });
  return drawn;
}

void* TPDFGDIPlusBackEnd::MakeSystemFont(const platform::TFont& AFont) {
  if (!T.GDIPlus) return nullptr;
  // An em of 1000 pixels: the outline GDI+ fills is then as fine as glyph space itself.
  platform::TFont font;
  font.Assign(AFont);
  // A negative height asks GDI for the em itself to be 1000 pixels; a positive one would include
  // the font's internal leading.
  font.SetHeight(-1000);
  gdi::TScopedFontDC dc(font);
  gp::GpFont* made = nullptr;
  if (dc.Dc() == 0 || T.GDIPlus->GdipCreateFontFromDC(dc.Dc(), &made) != gp::Ok) return nullptr;
  // The host takes the font on, so callers use the answered pointer without deleting it.
  H.KeepGDIPlusFont(made);
  return made;
}

void TPDFGDIPlusBackEnd::DrawGlyphGDIPlus(gp::GpFont* Font, uint16_t Code, const TPDFMatrix& M,
                                          const TPDFPaintState& S) {
  if (!T.Graphics || Font == nullptr) return;
  gp::REAL em = 0;
  // The size is a divisor below; the negated test also turns NaN away.
  if (!T.GDIPlus->GdipGetFontSize || T.GDIPlus->GdipGetFontSize(Font, &em) != gp::Ok || !(em > 0)) return;
  // The font draws at its em size in pixels with y growing downward; glyph space has 1000 units per
  // em with y growing upward. Both go into the one matrix.
  const double k = 1000.0 / em;
  // Font units become glyph units by 1000 / em, and the second column is negated to turn y over.
  // With an em of 500, k is 2: a point 350 pixels above the baseline, y -350, lands on glyph
  // height 700 before M places it.
  const double v[6] = {k * M.a, k * M.b, -k * M.c, -k * M.d, M.e, M.f};
  for (double x : v)
    if (!std::isfinite(x)) return;
  gp::GpMatrix* matrix = nullptr;
  if (T.GDIPlus->GdipCreateMatrix2(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]),
                                   &matrix) != gp::Ok)
    return;
  gp::GpSolidFill* brush = nullptr;
  if (T.GDIPlus->GdipCreateSolidFill(ARGB(S.FillColor, S.FillAlpha), &brush) == gp::Ok) {
    const gp::PointF origin{0, 0};
    // The cmap option makes Code a character that GDI+ looks up in the font, not a glyph index.
    // The origin is zero because the matrix holds the whole placement.
    T.GDIPlus->GdipDrawDriverString(T.Graphics, &Code, 1, Font, brush, &origin, gp::DriverStringOptionsCmapLookup,
                                    matrix);
    T.GDIPlus->GdipDeleteBrush(brush);
  }
  if (T.GDIPlus->GdipDeleteMatrix) T.GDIPlus->GdipDeleteMatrix(matrix);
}

// Lays the image on the parallelogram given by its top-left, top-right and bottom-left corners.
// Attributes may be null or carry colour keys and stay the caller's. SourceWidth and SourceHeight
// replace the image's own size when both are above 0.
void TPDFGDIPlusBackEnd::DrawImagePoints(gp::GpImage* Image, const gp::GpPointF (&Placed)[3],
                                         gp::GpImageAttributes* Attributes, int32_t SourceWidth, int32_t SourceHeight,
                                         double FillAlpha) {
  float xs[3] = {Placed[0].X, Placed[1].X, Placed[2].X}, ys[3] = {Placed[0].Y, Placed[1].Y, Placed[2].Y};
  FitToPixels(xs, ys);
  const gp::GpPointF P[3] = {{xs[0], ys[0]}, {xs[1], ys[1]}, {xs[2], ys[2]}};
  uint32_t w = 0, h = 0;
  if (T.GDIPlus->GdipGetImageWidth(Image, &w) != gp::Ok || T.GDIPlus->GdipGetImageHeight(Image, &h) != gp::Ok) return;
  if (SourceWidth > 0 && SourceHeight > 0) w = uint32_t(SourceWidth), h = uint32_t(SourceHeight);
  // The lengths of the top and left sides, which hold for turned pictures too: sides of (30, 40)
  // measure 50.
  const double across = std::hypot(P[1].X - P[0].X, P[1].Y - P[0].Y);
  const double down = std::hypot(P[2].X - P[0].X, P[2].Y - P[0].Y);
  // The fill opacity reaches the image through a colour matrix that scales its alpha.
  const double alpha = std::isfinite(FillAlpha) ? std::clamp(FillAlpha, 0.0, 1.0) : 1.0;
  gp::GpImageAttributes* own = nullptr;
  // Attributes are made here only when opacity needs them and the caller brought none. Attributes
  // that were passed in get the matrix added beside their colour keys.
  if (alpha < 1 && !Attributes && T.GDIPlus->GdipCreateImageAttributes(&own) == gp::Ok) Attributes = own;
  if (alpha < 1 && Attributes) {
    gp::ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    // An identity matrix but for the alpha entry: at opacity 0.5 a pixel of alpha 200 is drawn
    // with 100, its colours unchanged.
    m.m[3][3] = float(alpha);
    T.GDIPlus->GdipSetImageAttributesColorMatrix(Attributes, gp::ColorAdjustTypeBitmap, 1, &m, nullptr,
                                                 gp::ColorMatrixFlagsDefault);
  }
  // The choice depends on how the size on the page compares with the picture's pixels, so it
  // follows the final corners and the final w and h.
  H.ApplyImageQuality(BlendsPicture(across, down, w, h));
  if (Attributes)
    T.GDIPlus->GdipDrawImagePointsRect(T.Graphics, Image, P, 3, 0, 0, float(w), float(h), gp::UnitPixel, Attributes,
                                       nullptr, nullptr);
  else
    T.GDIPlus->GdipDrawImagePoints(T.Graphics, Image, P, 3);
  H.ApplyPathQuality();
  if (own) T.GDIPlus->GdipDisposeImageAttributes(own);
}

void TPDFGDIPlusBackEnd::DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E,
                                       double F, const TPDFPaintState& S) {
  // An upright picture goes to a printer that takes JPEG or PNG data in bands of such data.
  if (T.PrinterPassThrough && std::lround(10 * A) == std::lround(10 * E) &&
      std::lround(10 * B) == std::lround(10 * Dv) && std::isfinite(C - A) && std::isfinite(F - B) &&
      std::fabs(C - A) < 1e9 && std::fabs(F - B) < 1e9) {
    // BMP, JPEG or opaque PNG data; the pass-through takes 24-bit pictures only.
    std::unique_ptr<platform::TBitmap> bitmap = DecodeImageData(Data, false);
    // Anything else, such as a picture with alpha or an unreadable one, falls through to the
    // ordinary drawing below.
    if (bitmap && !bitmap->Empty() && bitmap->PixelFormat() == platform::TPixelFormat::pf24bit) {
      // The printer gets no more pixels than the picture covers on its page: one picture printed
      // small many times was encoded whole each time.
      const int32_t across = DrawnPixels(bitmap->Width(), std::fabs(C - A));
      // Both sides are measured without sign, since a mirrored picture has a negative width or
      // height.
      const int32_t down = DrawnPixels(bitmap->Height(), std::fabs(F - B));
      if (across < bitmap->Width() || down < bitmap->Height()) bitmap = AveragedDown(*bitmap, across, down);
      const gdi::HDC dc = T.DCOutput ? T.OutputDC : H.CanvasDC();
      // Rows packed without padding, 3 bytes a pixel: 101 pixels take 303 bytes, where a bitmap's
      // own row may be padded. That is why they are copied one by one and rowBytes is passed as
      // the stride.
      std::vector<uint8_t> rows(size_t(bitmap->Width()) * 3 * size_t(bitmap->Height()));
      T.PictureBytesMade += int64_t(rows.size());
      const size_t rowBytes = size_t(bitmap->Width()) * 3;
      for (int32_t y = 0; y < bitmap->Height(); ++y)
        std::memcpy(rows.data() + size_t(y) * rowBytes, bitmap->ScanLine(y), rowBytes);
      // Width and height keep their sign here, so a mirrored picture is handed on as mirrored.
      PrintPixelsBanded(dc, rows.data(), int32_t(std::lround(A)), int32_t(std::lround(B)), int32_t(std::lround(C - A)),
                        int32_t(std::lround(F - B)), bitmap->Width(), bitmap->Height(), int32_t(rowBytes));
      return;
    }
  }
  // The decoder may have moved the stream's position by now; WithImage goes back to the start
  // before loading.
  WithImage(Data, false, [&](gp::GpImage* image) {
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
    DrawImagePoints(image, points, nullptr, 0, 0, S.FillAlpha);
  });
}

// Draws decoded pixels directly. False means that this way does not fit, and the picture has to
// come as encoded data through DrawImageData instead.
bool TPDFGDIPlusBackEnd::DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv,
                                         double E, double F, const TPDFPaintState& S) {
  // The printer pass-through takes its pictures from encoded data.
  if (T.PrinterPassThrough) return false;
  if (!T.Graphics || !T.GDIPlus) return true;  // nothing is drawn, as from encoded data
  if (!T.GDIPlus->GdipCreateBitmapFromScan0 || Bitmap.Empty() ||
      Bitmap.PixelFormat() != platform::TPixelFormat::pf24bit)
    return false;
  // GDI+ reads the rows where they are, for as long as the image lives: the same pixels as the
  // bitmap's BMP encoding gives, without writing and reading that encoding or copying the rows.
  const uint8_t* first = Bitmap.ScanLine(0);
  // The step from one row to the next in memory, negative when rows are stored bottom-up: for rows
  // of 300 bytes it is then -300, which GDI+ accepts with the top row as the start. A single row
  // has no next one, so its length serves.
  const int64_t stride = Bitmap.Height() > 1 ? Bitmap.ScanLine(1) - first : Bitmap.RowBytes();
  gp::GpBitmap* image = nullptr;
  if (T.GDIPlus->GdipCreateBitmapFromScan0(Bitmap.Width(), Bitmap.Height(), int32_t(stride), gp::PixelFormat24bppRGB,
                                           const_cast<uint8_t*>(first), &image) != gp::Ok ||
      !image)
    return false;
  // The image points into Bitmap's rows, so it must be gone before the caller can change or free
  // them; leaving the function sees to that.
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*T.GDIPlus, image};
  const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
  DrawImagePoints(image, points, nullptr, 0, 0, S.FillAlpha);
  return true;
}

void TPDFGDIPlusBackEnd::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                             double Dv, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                             uint32_t KeyHigh, const TPDFPaintState& S) {
  WithImage(Data, false, [&](gp::GpImage* image) {
    gp::GpImageAttributes* attributes = nullptr;
    if (T.GDIPlus->GdipCreateImageAttributes(&attributes) != gp::Ok || !attributes) return;
    // Pixels whose channels all lie between KeyLow and KeyHigh become transparent. If GDI+ refuses
    // the keys, the picture is left out and not drawn with its key colour showing.
    if (T.GDIPlus->GdipSetImageAttributesColorKeys(attributes, gp::ColorAdjustTypeBitmap, 1, KeyLow, KeyHigh) ==
        gp::Ok) {
      const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(Dv)}, {float(E), float(F)}};
      // The keys travel in the attributes, where DrawImagePoints adds the fill's opacity; they are
      // freed only after the draw.
      DrawImagePoints(image, points, attributes, SourceWidth, SourceHeight, S.FillAlpha);
    }
    T.GDIPlus->GdipDisposeImageAttributes(attributes);
  });
}

}  // namespace engine
