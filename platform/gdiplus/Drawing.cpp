#include "platform/gdiplus/Drawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

namespace {

constexpr double kCoordinateLimit = gdi::kCairoCoordinateLimit;
// Dash periods shorter than this many pixels stroke solid: they would look solid anyway, and a
// vanishing period would make the stroker emit a segment per fraction of a pixel.
constexpr double kShortestDashPeriod = 1.0;
// cairo 1.16's fine anti-aliasing scan converter draws nothing at all for a path whose edges reach
// about 2^17 pixels from the origin; its coarse one (CAIRO_ANTIALIAS_FAST) has no such limit. Paths
// that reach this far are drawn with the coarse one: they are far larger than any page, so only
// their edges on the page are coarser.
constexpr double kFineAntialiasReach = 65536;

struct TPathData {
  std::vector<GpPointF> Points;
  std::vector<BYTE> Types;
  GpFillMode Mode = FillModeAlternate;
};

void Check(cairo_status_t Status) {
  if (Status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
}

}  // namespace

class GpPath {
 public:
  TPathData Data;
  bool StartFigure = true;
};

class GpBrush {
 public:
  ARGB Color = 0;
};

class GpPen {
 public:
  ARGB Color = 0;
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
};

class GpMatrix {
 public:
  double M[6] = {1, 0, 0, 1, 0, 0};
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

namespace {

template <typename T>
GpStatus Guard(const T* Object) {
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  return Object ? Ok : InvalidParameter;
}

bool Finite(double V) { return std::isfinite(V); }
double Clamp(double V) { return std::clamp(V, -kCoordinateLimit, kCoordinateLimit); }

// Appends a path to cairo's current path; false (and nothing appended) when a point is not finite.
bool AppendPath(cairo_t* Cr, const TPathData& P) {
  for (const auto& p : P.Points)
    if (!Finite(p.X) || !Finite(p.Y)) return false;
  const size_t n = P.Points.size();
  for (size_t i = 0; i < n; ++i) {
    const BYTE kind = P.Types[i] & 0x07;
    const double x = Clamp(P.Points[i].X), y = Clamp(P.Points[i].Y);
    if (kind == PathPointTypeStart) {
      cairo_move_to(Cr, x, y);
    } else if (kind == PathPointTypeBezier && i + 2 < n) {
      cairo_curve_to(Cr, x, y, Clamp(P.Points[i + 1].X), Clamp(P.Points[i + 1].Y), Clamp(P.Points[i + 2].X),
                     Clamp(P.Points[i + 2].Y));
      i += 2;
    } else {
      cairo_line_to(Cr, x, y);
    }
    if (P.Types[i] & PathPointTypeCloseSubpath) cairo_close_path(Cr);
  }
  return true;
}

// The largest distance from the origin of a path's points, widened by Margin.
double Reach(const TPathData& P, double Margin) {
  double r = 0;
  for (const auto& p : P.Points) r = std::max({r, std::fabs(double(p.X)), std::fabs(double(p.Y))});
  return r + Margin;
}

// Switches an anti-aliased context to the coarse converter for one far-reaching path.
class TReachScope {
 public:
  TReachScope(cairo_t* Cr, double Reach) : cr_(Cr), old_(cairo_get_antialias(Cr)) {
    if (Reach > kFineAntialiasReach && old_ != CAIRO_ANTIALIAS_NONE) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_FAST);
  }
  ~TReachScope() { cairo_set_antialias(cr_, old_); }
  TReachScope(const TReachScope&) = delete;
  TReachScope& operator=(const TReachScope&) = delete;

 private:
  cairo_t* cr_;
  cairo_antialias_t old_;
};

void SetFillRule(cairo_t* Cr, GpFillMode Mode) {
  cairo_set_fill_rule(Cr, Mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void SetSource(cairo_t* Cr, ARGB C) {
  cairo_set_source_rgba(Cr, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                        (C >> 24) / 255.0);
}

// Makes cairo's clip the graphics' clip region again.
void ApplyClip(GpGraphics& G) {
  cairo_reset_clip(G.Cr);
  if (G.DeviceClipped) {
    cairo_identity_matrix(G.Cr);
    cairo_new_path(G.Cr);
    const int32_t* c = G.DeviceClip;
    cairo_rectangle(G.Cr, c[0], c[1], std::max(0, c[2] - c[0]), std::max(0, c[3] - c[1]));
    cairo_clip(G.Cr);
    G.SetDeviceMatrix();
  }
  if (G.Clip.Infinite) return;
  if (G.Clip.Parts.empty()) {
    cairo_rectangle(G.Cr, 0, 0, 0, 0);
    cairo_clip(G.Cr);
    return;
  }
  for (const auto& part : G.Clip.Parts) {
    cairo_new_path(G.Cr);
    if (!AppendPath(G.Cr, *part)) cairo_rectangle(G.Cr, 0, 0, 0, 0);  // an unusable path clips everything
    SetFillRule(G.Cr, part->Mode);
    TReachScope reach(G.Cr, Reach(*part, 0));
    cairo_clip(G.Cr);
  }
}

void AddPoint(GpPath& P, BYTE Type, REAL X, REAL Y) {
  P.Data.Points.push_back({X, Y});
  P.Data.Types.push_back(Type);
}

// Continues the figure at (X, Y): a new figure starts there, or the line joins the last point.
void Continue(GpPath& P, REAL X, REAL Y) {
  if (P.StartFigure || P.Data.Points.empty()) {
    AddPoint(P, PathPointTypeStart, X, Y);
    P.StartFigure = false;
  } else {
    const GpPointF& last = P.Data.Points.back();
    if (last.X != X || last.Y != Y) AddPoint(P, PathPointTypeLine, X, Y);
  }
}

std::mutex objectsLock;
std::vector<std::unique_ptr<GpMatrix>>& Matrices() {
  static std::vector<std::unique_ptr<GpMatrix>> list;
  return list;
}
std::vector<std::unique_ptr<GpFont>>& Fonts() {
  static std::vector<std::unique_ptr<GpFont>> list;
  return list;
}

// Removes Object from a registry; false when it is not there.
template <typename T>
bool Unregister(std::vector<std::unique_ptr<T>>& List, const T* Object) {
  std::unique_ptr<T> gone;
  {
    std::lock_guard<std::mutex> hold(objectsLock);
    auto it = std::find_if(List.begin(), List.end(), [Object](const auto& p) { return p.get() == Object; });
    if (it == List.end()) return false;
    gone = std::move(*it);
    List.erase(it);
  }
  return true;
}

}  // namespace

void ReclaimDrawingObjects() {
  std::vector<std::unique_ptr<GpFont>> fonts;
  {
    std::lock_guard<std::mutex> hold(objectsLock);
    Matrices().clear();
    fonts.swap(Fonts());
  }
  // Fonts go outside the lock: their GDI objects take the GDI stand-in's own.
}

// ------------------------------------------------------------------ graphics

GpStatus GdipCreateFromHDC(gdi::HDC Dc, GpGraphics** Graphics) {
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (!Graphics) return InvalidParameter;
  *Graphics = nullptr;
  const gdi::TDcTarget target = gdi::DcTarget(Dc);
  if (!target.Surface) return InvalidParameter;  // no DC, or one without a surface to draw on
  auto g = std::make_unique<GpGraphics>();
  g->Surface = cairo_surface_reference(target.Surface);
  g->Cr = cairo_create(g->Surface);
  Check(cairo_status(g->Cr));
  g->BottomUp = target.BottomUp;
  g->Height = target.Height;
  if (target.Clipped) {
    // GDI's rows run top-down; a bottom-up DIB holds them the other way round in its surface.
    g->DeviceClipped = true;
    g->DeviceClip[0] = target.ClipLeft;
    g->DeviceClip[2] = target.ClipRight;
    g->DeviceClip[1] = target.BottomUp ? target.Height - target.ClipBottom : target.ClipTop;
    g->DeviceClip[3] = target.BottomUp ? target.Height - target.ClipTop : target.ClipBottom;
  }
  g->ApplyModes();
  ApplyClip(*g);
  *Graphics = g.release();
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* Graphics) {
  if (GpStatus s = Guard(Graphics)) return s;
  cairo_surface_flush(Graphics->Surface);
  delete Graphics;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* Graphics, SmoothingMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (Mode < SmoothingModeDefault || Mode > SmoothingModeAntiAlias) return InvalidParameter;
  Graphics->Smoothing = Mode;
  Graphics->ApplyModes();
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* Graphics, PixelOffsetMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (Mode < PixelOffsetModeDefault || Mode > PixelOffsetModeHalf) return InvalidParameter;
  Graphics->PixelOffset = Mode;
  Graphics->ApplyModes();
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* Graphics, InterpolationMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (Mode < InterpolationModeDefault || Mode > InterpolationModeHighQualityBicubic) return InvalidParameter;
  Graphics->Interpolation = Mode;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* Graphics, CompositingMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (Mode != CompositingModeSourceOver && Mode != CompositingModeSourceCopy) return InvalidParameter;
  Graphics->Compositing = Mode;
  Graphics->ApplyModes();
  return Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* Graphics, CompositingQuality) { return Guard(Graphics); }

GpStatus GdipSetPageUnit(GpGraphics* Graphics, GpUnit Unit) {
  if (GpStatus s = Guard(Graphics)) return s;
  // Pixels (and the display unit, which is pixels on a raster target) are what this stand-in draws in.
  if (Unit != UnitPixel && Unit != UnitDisplay) return Unit < UnitWorld || Unit > 6 ? InvalidParameter : NotImplemented;
  Graphics->PageUnit = Unit;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* Graphics, SmoothingMode* Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Mode) return InvalidParameter;
  *Mode = Graphics->Smoothing;
  return Ok;
}

GpStatus GdipGetPixelOffsetMode(GpGraphics* Graphics, PixelOffsetMode* Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Mode) return InvalidParameter;
  *Mode = Graphics->PixelOffset;
  return Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* Graphics, InterpolationMode* Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Mode) return InvalidParameter;
  *Mode = Graphics->Interpolation;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* Graphics, ARGB Color) {
  if (GpStatus s = Guard(Graphics)) return s;
  cairo_save(Graphics->Cr);
  cairo_set_operator(Graphics->Cr, CAIRO_OPERATOR_SOURCE);
  SetSource(Graphics->Cr, Color);
  cairo_paint(Graphics->Cr);
  cairo_restore(Graphics->Cr);
  return Ok;
}

// ------------------------------------------------------------------ regions and clipping

GpStatus GdipCreateRegion(GpRegion** Region) {
  if (GpStatus s = Guard(Region)) return s;
  *Region = new GpRegion();
  return Ok;
}

GpStatus GdipDeleteRegion(GpRegion* Region) {
  if (GpStatus s = Guard(Region)) return s;
  delete Region;
  return Ok;
}

GpStatus GdipGetClip(GpGraphics* Graphics, GpRegion* Region) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Region) return InvalidParameter;
  *Region = Graphics->Clip;
  return Ok;
}

GpStatus GdipSetClipRegion(GpGraphics* Graphics, GpRegion* Region, CombineMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Region) return InvalidParameter;
  if (Mode == CombineModeReplace) {
    Graphics->Clip = *Region;
  } else if (Mode == CombineModeIntersect) {
    if (Region->Infinite) return Ok;
    if (Graphics->Clip.Infinite) {
      Graphics->Clip = *Region;
    } else if (Region->Parts.empty()) {
      Graphics->Clip.Parts.clear();
    } else if (!Graphics->Clip.Parts.empty()) {
      Graphics->Clip.Parts.insert(Graphics->Clip.Parts.end(), Region->Parts.begin(), Region->Parts.end());
    }
  } else {
    return NotImplemented;
  }
  ApplyClip(*Graphics);
  return Ok;
}

GpStatus GdipSetClipPath(GpGraphics* Graphics, GpPath* Path, CombineMode Mode) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Path) return InvalidParameter;
  GpRegion r;
  r.Infinite = false;
  r.Parts.push_back(std::make_shared<const TPathData>(Path->Data));
  return GdipSetClipRegion(Graphics, &r, Mode);
}

GpStatus GdipGetVisibleClipBounds(GpGraphics* Graphics, GpRectF* Rect) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Rect) return InvalidParameter;
  double x1, y1, x2, y2;
  cairo_save(Graphics->Cr);
  cairo_identity_matrix(Graphics->Cr);
  cairo_clip_extents(Graphics->Cr, &x1, &y1, &x2, &y2);
  cairo_restore(Graphics->Cr);
  if (Graphics->BottomUp) {
    std::swap(y1, y2);
    y1 = Graphics->Height - y1;
    y2 = Graphics->Height - y2;
  }
  *Rect = {REAL(x1), REAL(y1), REAL(x2 - x1), REAL(y2 - y1)};
  return Ok;
}

// ------------------------------------------------------------------ paths

GpStatus GdipCreatePath(GpFillMode Mode, GpPath** Path) {
  if (GpStatus s = Guard(Path)) return s;
  auto p = std::make_unique<GpPath>();
  p->Data.Mode = Mode == FillModeWinding ? FillModeWinding : FillModeAlternate;
  *Path = p.release();
  return Ok;
}

GpStatus GdipCreatePath2(const GpPointF* Points, const BYTE* Types, INT Count, GpFillMode Mode, GpPath** Path) {
  if (GpStatus s = Guard(Path)) return s;
  if (Count < 0 || (Count > 0 && (!Points || !Types))) return InvalidParameter;
  auto p = std::make_unique<GpPath>();
  p->Data.Mode = Mode == FillModeWinding ? FillModeWinding : FillModeAlternate;
  p->Data.Points.assign(Points, Points + Count);
  p->Data.Types.assign(Types, Types + Count);
  if (Count > 0) p->Data.Types[0] = BYTE(p->Data.Types[0] & PathPointTypeCloseSubpath);  // a path opens with a start
  *Path = p.release();
  return Ok;
}

GpStatus GdipDeletePath(GpPath* Path) {
  if (GpStatus s = Guard(Path)) return s;
  delete Path;
  return Ok;
}

GpStatus GdipAddPathLine(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2) {
  if (GpStatus s = Guard(Path)) return s;
  Continue(*Path, X1, Y1);
  AddPoint(*Path, PathPointTypeLine, X2, Y2);
  return Ok;
}

GpStatus GdipAddPathBezier(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2, REAL X3, REAL Y3, REAL X4, REAL Y4) {
  if (GpStatus s = Guard(Path)) return s;
  Continue(*Path, X1, Y1);
  AddPoint(*Path, PathPointTypeBezier, X2, Y2);
  AddPoint(*Path, PathPointTypeBezier, X3, Y3);
  AddPoint(*Path, PathPointTypeBezier, X4, Y4);
  return Ok;
}

GpStatus GdipClosePathFigure(GpPath* Path) {
  if (GpStatus s = Guard(Path)) return s;
  if (!Path->Data.Types.empty()) Path->Data.Types.back() |= PathPointTypeCloseSubpath;
  Path->StartFigure = true;
  return Ok;
}

GpStatus GdipStartPathFigure(GpPath* Path) {
  if (GpStatus s = Guard(Path)) return s;
  Path->StartFigure = true;
  return Ok;
}

GpStatus GdipSetPathFillMode(GpPath* Path, GpFillMode Mode) {
  if (GpStatus s = Guard(Path)) return s;
  Path->Data.Mode = Mode == FillModeWinding ? FillModeWinding : FillModeAlternate;
  return Ok;
}

GpStatus GdipGetPointCount(GpPath* Path, INT* Count) {
  if (GpStatus s = Guard(Path)) return s;
  if (!Count) return InvalidParameter;
  *Count = INT(Path->Data.Points.size());
  return Ok;
}

GpStatus GdipGetPathWorldBounds(GpPath* Path, GpRectF* Bounds, const GpMatrix* Matrix, const GpPen* Pen) {
  if (GpStatus s = Guard(Path)) return s;
  if (!Bounds) return InvalidParameter;
  if (Matrix) return NotImplemented;
  *Bounds = {};
  if (Path->Data.Points.empty()) return Ok;
  REAL x1 = Path->Data.Points[0].X, x2 = x1, y1 = Path->Data.Points[0].Y, y2 = y1;
  for (const auto& p : Path->Data.Points) {
    x1 = std::min(x1, p.X), x2 = std::max(x2, p.X);
    y1 = std::min(y1, p.Y), y2 = std::max(y2, p.Y);
  }
  const REAL half = Pen ? std::max(Pen->Width, REAL(1)) / 2 : 0;
  *Bounds = {x1 - half, y1 - half, x2 - x1 + 2 * half, y2 - y1 + 2 * half};
  return Ok;
}

GpStatus GdipFillPath(GpGraphics* Graphics, GpBrush* Brush, GpPath* Path) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Brush || !Path) return InvalidParameter;
  cairo_t* cr = Graphics->Cr;
  cairo_new_path(cr);
  if (AppendPath(cr, Path->Data)) {
    SetFillRule(cr, Path->Data.Mode);
    SetSource(cr, Brush->Color);
    TReachScope reach(cr, Reach(Path->Data, 0));
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  return Ok;
}

GpStatus GdipDrawPath(GpGraphics* Graphics, GpPen* Pen, GpPath* Path) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Pen || !Path) return InvalidParameter;
  cairo_t* cr = Graphics->Cr;
  cairo_new_path(cr);
  if (AppendPath(cr, Path->Data)) {
    // Pens narrower than a pixel draw one pixel wide, as GDI+ draws them.
    const double width = std::max(double(Pen->Width), 1.0);
    cairo_set_line_width(cr, width);
    double period = 0;
    std::vector<double> dashes;
    for (REAL d : Pen->Dashes) {
      dashes.push_back(d * width);
      period += d * width;
    }
    const bool dashed = !dashes.empty() && period >= kShortestDashPeriod && period < kCoordinateLimit;
    if (dashed)
      cairo_set_dash(cr, dashes.data(), int(dashes.size()), std::fmod(double(Pen->DashOffset) * width, period));
    else
      cairo_set_dash(cr, nullptr, 0, 0);
    const int cap = dashed ? int(Pen->DashCap) : int(Pen->StartCap);
    cairo_set_line_cap(cr, cap == LineCapRound                 ? CAIRO_LINE_CAP_ROUND
                           : (!dashed && cap == LineCapSquare) ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, Pen->Join == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : Pen->Join == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::max(double(Pen->MiterLimit), 1.0));
    SetSource(cr, Pen->Color);
    TReachScope reach(cr, Reach(Path->Data, width * std::max(double(Pen->MiterLimit), 1.0)));
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  return Ok;
}

// ------------------------------------------------------------------ brushes and pens

GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  *Brush = new GpBrush{Color};
  return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  delete Brush;
  return Ok;
}

GpStatus GdipCreatePen1(ARGB Color, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!std::isfinite(Width) || Width < 0) return InvalidParameter;
  if (Unit != UnitPixel && Unit != UnitWorld) return NotImplemented;
  auto p = std::make_unique<GpPen>();
  p->Color = Color;
  p->Width = std::min(Width, REAL(kCoordinateLimit));
  *Pen = p.release();
  return Ok;
}

GpStatus GdipDeletePen(GpPen* Pen) {
  if (GpStatus s = Guard(Pen)) return s;
  delete Pen;
  return Ok;
}

GpStatus GdipSetPenDashArray(GpPen* Pen, const REAL* Dashes, INT Count) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!Dashes || Count <= 0) return InvalidParameter;
  for (INT i = 0; i < Count; ++i)
    if (!std::isfinite(Dashes[i]) || Dashes[i] <= 0) return InvalidParameter;
  Pen->Dashes.assign(Dashes, Dashes + Count);
  return Ok;
}

GpStatus GdipSetPenDashOffset(GpPen* Pen, REAL Offset) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!std::isfinite(Offset)) return InvalidParameter;
  Pen->DashOffset = Offset;
  return Ok;
}

GpStatus GdipSetPenLineJoin(GpPen* Pen, GpLineJoin Join) {
  if (GpStatus s = Guard(Pen)) return s;
  Pen->Join = Join;
  return Ok;
}

GpStatus GdipSetPenStartCap(GpPen* Pen, GpLineCap Cap) {
  if (GpStatus s = Guard(Pen)) return s;
  Pen->StartCap = Cap;
  return Ok;
}

GpStatus GdipSetPenEndCap(GpPen* Pen, GpLineCap Cap) {
  if (GpStatus s = Guard(Pen)) return s;
  Pen->EndCap = Cap;
  return Ok;
}

GpStatus GdipSetPenMiterLimit(GpPen* Pen, REAL Limit) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!std::isfinite(Limit)) return InvalidParameter;
  Pen->MiterLimit = std::clamp(Limit, REAL(1), REAL(1e6));
  return Ok;
}

GpStatus GdipSetPenDashCap197819(GpPen* Pen, GpDashCap Cap) {
  if (GpStatus s = Guard(Pen)) return s;
  Pen->DashCap = Cap;
  return Ok;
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

// cairo's image surfaces hold at most this many pixels a side.
constexpr int32_t kSurfaceSide = 32767;

// The source rectangle of the frame as a premultiplied cairo surface; colour-keyed pixels transparent.
// A rectangle wider or taller than a surface can be is taken every Step-th pixel in that direction.
cairo_surface_t* SourceSurface(const TBitmap& B, int32_t X, int32_t Y, int32_t SrcW, int32_t SrcH, int32_t StepX,
                               int32_t StepY, const GpImageAttributes* Attributes) {
  const int32_t W = (SrcW + StepX - 1) / StepX, H = (SrcH + StepY - 1) / StepY;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  Check(cairo_surface_status(s));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const bool keyed = Attributes && Attributes->KeyEnabled;
  const bool rgb = B.PixelFormat() == TPixelFormat::pf24bit || B.PixelFormat() == TPixelFormat::pf32bit;
  const int bpp = B.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  for (int32_t y = 0; y < H; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    const int32_t sy = Y + y * StepY;
    const uint8_t* row = rgb ? B.ScanLine(sy) : nullptr;
    for (int32_t x = 0; x < W; ++x) {
      uint8_t r, g, b, a = 255;
      const int32_t sx = X + x * StepX;
      if (rgb) {
        const uint8_t* p = row + size_t(sx) * bpp;
        b = p[0], g = p[1], r = p[2];
        if (bpp == 4) a = p[3];
      } else {
        const TColor c = B.GetPixel(sx, sy);
        r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      }
      if (keyed && InKey(r, Attributes->KeyLow, Attributes->KeyHigh, 16) &&
          InKey(g, Attributes->KeyLow, Attributes->KeyHigh, 8) && InKey(b, Attributes->KeyLow, Attributes->KeyHigh, 0))
        a = 0;
      out[x] = uint32_t(a) << 24 | uint32_t(r * a / 255) << 16 | uint32_t(g * a / 255) << 8 | uint32_t(b * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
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
  auto* f = ActiveFrame(Image);
  if (!f || !P) return InvalidParameter;
  const TBitmap& bmp = f->Bitmap;
  if (!Finite(SrcX) || !Finite(SrcY) || !Finite(SrcW) || !Finite(SrcH)) return InvalidParameter;
  const int32_t x0 = int32_t(std::clamp(std::floor(SrcX), 0.0, double(bmp.Width())));
  const int32_t y0 = int32_t(std::clamp(std::floor(SrcY), 0.0, double(bmp.Height())));
  const int32_t x1 = int32_t(std::clamp(std::ceil(SrcX + SrcW), 0.0, double(bmp.Width())));
  const int32_t y1 = int32_t(std::clamp(std::ceil(SrcY + SrcH), 0.0, double(bmp.Height())));
  if (x1 <= x0 || y1 <= y0 || SrcW <= 0 || SrcH <= 0) return Ok;
  for (int i = 0; i < 3; ++i)
    if (!Finite(P[i].X) || !Finite(P[i].Y) || std::fabs(P[i].X) > kCoordinateLimit ||
        std::fabs(P[i].Y) > kCoordinateLimit)
      return Ok;  // nothing sensible to draw: a parallelogram outside the coordinate range
  const double xx = (P[1].X - P[0].X) / SrcW, yx = (P[1].Y - P[0].Y) / SrcW;
  const double xy = (P[2].X - P[0].X) / SrcH, yy = (P[2].Y - P[0].Y) / SrcH;
  const double det = xx * yy - xy * yx;
  if (!Finite(det) || std::fabs(det) < 1e-12) return Ok;  // a flat parallelogram covers no pixel
  const int32_t stepX = (x1 - x0 + kSurfaceSide - 1) / kSurfaceSide,
                stepY = (y1 - y0 + kSurfaceSide - 1) / kSurfaceSide;
  cairo_surface_t* src = SourceSurface(bmp, x0, y0, x1 - x0, y1 - y0, stepX, stepY, Attributes);
  if (!src) return OutOfMemory;
  cairo_t* cr = G->Cr;
  cairo_save(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_t place;
  cairo_matrix_init(&place, xx, yx, xy, yy, P[0].X - (SrcX - x0) * xx - (SrcY - y0) * xy,
                    P[0].Y - (SrcX - x0) * yx - (SrcY - y0) * yy);
  cairo_matrix_multiply(&m, &place, &m);
  cairo_set_matrix(cr, &m);
  cairo_set_source_surface(cr, src, 0, 0);
  if (stepX > 1 || stepY > 1) {
    cairo_matrix_t sampled;  // source pixels to surface pixels
    cairo_matrix_init_scale(&sampled, 1.0 / stepX, 1.0 / stepY);
    cairo_pattern_set_matrix(cairo_get_source(cr), &sampled);
  }
  cairo_pattern_set_filter(cairo_get_source(cr), Filter(G->Interpolation));
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_new_path(cr);
  cairo_rectangle(cr, SrcX - x0, SrcY - y0, SrcW, SrcH);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(src);
  return Ok;
}

GpStatus DrawImageWhole(GpGraphics* G, GpImage* Image, const GpPointF* P) {
  auto* f = ActiveFrame(Image);
  if (!f) return GdiplusStarted() ? InvalidParameter : GdiplusNotInitialized;
  return DrawImageOn(G, Image, P, 0, 0, f->Bitmap.Width(), f->Bitmap.Height(), nullptr);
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
  auto* f = ActiveFrame(Image);
  if (!f) return GdiplusStarted() ? InvalidParameter : GdiplusNotInitialized;
  return GdipDrawImageRect(Graphics, Image, REAL(X), REAL(Y), REAL(f->Bitmap.Width()), REAL(f->Bitmap.Height()));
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

// ------------------------------------------------------------------ matrices

GpStatus GdipCreateMatrix2(REAL M11, REAL M12, REAL M21, REAL M22, REAL Dx, REAL Dy, GpMatrix** Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  auto m = std::make_unique<GpMatrix>();
  const REAL v[6] = {M11, M12, M21, M22, Dx, Dy};
  std::copy(v, v + 6, m->M);
  *Matrix = m.get();
  // Callers may never delete their matrices: they are reclaimed with the last shutdown.
  std::lock_guard<std::mutex> hold(objectsLock);
  Matrices().push_back(std::move(m));
  return Ok;
}

GpStatus GdipInvertMatrix(GpMatrix* Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  double* m = Matrix->M;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!Finite(det) || det == 0) return InvalidParameter;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  const double e = -(m[4] * a + m[5] * c), f = -(m[4] * b + m[5] * d);
  const double r[6] = {a, b, c, d, e, f};
  std::copy(r, r + 6, m);
  return Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  return Unregister(Matrices(), Matrix) ? Ok : InvalidParameter;
}

// ------------------------------------------------------------------ fonts and driver strings

GpStatus GdipCreateFontFromDC(gdi::HDC Dc, GpFont** Font) {
  if (GpStatus s = Guard(Font)) return s;
  *Font = nullptr;
  gdi::LOGFONTW log;
  if (!gdi::GetSelectedLogFont(Dc, log)) return InvalidParameter;
  auto font = std::make_unique<GpFont>();
  font->Font = gdi::CreateFontIndirectW(&log);
  if (font->Font == 0) return NotTrueTypeFont;
  font->Dc = gdi::CreateCompatibleDC(0);
  if (font->Dc == 0) return OutOfMemory;
  font->Old = gdi::SelectObject(font->Dc, font->Font);
  const int32_t em = gdi::GetFontEmPixels(font->Dc);
  if (em <= 0) return NotTrueTypeFont;
  font->Size = REAL(em);
  *Font = font.get();
  std::lock_guard<std::mutex> hold(objectsLock);
  Fonts().push_back(std::move(font));
  return Ok;
}

GpStatus GdipDeleteFont(GpFont* Font) {
  if (GpStatus s = Guard(Font)) return s;
  return Unregister(Fonts(), Font) ? Ok : InvalidParameter;
}

GpStatus GdipGetFontSize(GpFont* Font, REAL* Size) {
  if (GpStatus s = Guard(Font)) return s;
  if (!Size) return InvalidParameter;
  *Size = Font->Size;
  return Ok;
}

namespace {

// Appends a glyph's native outline to cairo's path: outline units are pixels with y growing upward,
// placed at the origin (X, Y) of a y-down world, then through M.
class TGlyphPath : public gdi::TNativeOutlineSink {
 public:
  TGlyphPath(cairo_t* Cr, const double* M, double X, double Y) : cr_(Cr), m_(M), x_(X), y_(Y) {}
  bool Usable = true;
  void Start(double X, double Y) override {
    double px, py;
    Map(X, Y, px, py);
    if (started_) cairo_close_path(cr_);
    cairo_move_to(cr_, px, py);
    started_ = true;
  }
  void Line(double X, double Y) override {
    double px, py;
    Map(X, Y, px, py);
    cairo_line_to(cr_, px, py);
  }
  void Cubic(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    double p[6];
    Map(X1, Y1, p[0], p[1]);
    Map(X2, Y2, p[2], p[3]);
    Map(X3, Y3, p[4], p[5]);
    cairo_curve_to(cr_, p[0], p[1], p[2], p[3], p[4], p[5]);
  }
  void Finish() {
    if (started_) cairo_close_path(cr_);
  }

 private:
  void Map(double X, double Y, double& PX, double& PY) {
    const double wx = x_ + X, wy = y_ - Y;
    PX = m_[0] * wx + m_[2] * wy + m_[4];
    PY = m_[1] * wx + m_[3] * wy + m_[5];
    if (!Finite(PX) || !Finite(PY)) Usable = false;
    PX = Clamp(PX);
    PY = Clamp(PY);
  }
  cairo_t* cr_;
  const double* m_;
  double x_, y_;
  bool started_ = false;
};

}  // namespace

GpStatus GdipDrawDriverString(GpGraphics* Graphics, const uint16_t* Text, INT Length, const GpFont* Font,
                              const GpBrush* Brush, const PointF* Positions, INT Flags, const GpMatrix* Matrix) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Text || !Font || !Brush || !Positions || Length < -1) return InvalidParameter;
  size_t count = 0;
  if (Length == -1)
    while (Text[count] != 0) ++count;
  else
    count = size_t(Length);
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double* m = Matrix ? Matrix->M : identity;
  const bool lookup = (Flags & DriverStringOptionsCmapLookup) != 0;
  const bool realized = (Flags & DriverStringOptionsRealizedAdvance) != 0;
  cairo_t* cr = Graphics->Cr;
  double penX = Positions[0].X, penY = Positions[0].Y;
  std::string outline;
  for (size_t i = 0; i < count; ++i) {
    if (!realized) penX = Positions[i].X, penY = Positions[i].Y;
    if (!Finite(penX) || !Finite(penY)) break;
    const uint32_t format = gdi::GGO_NATIVE | (lookup ? 0 : gdi::GGO_GLYPH_INDEX);
    gdi::GLYPHMETRICS metrics;
    const gdi::DWORD size = gdi::GetGlyphOutlineW(Font->Dc, Text[i], format, &metrics, 0, nullptr, nullptr);
    if (size != gdi::GDI_ERROR && size > 0) {
      outline.assign(size, '\0');
      if (gdi::GetGlyphOutlineW(Font->Dc, Text[i], format, &metrics, size, outline.data(), nullptr) == size) {
        cairo_new_path(cr);
        TGlyphPath path(cr, m, penX, penY);
        gdi::WalkNativeOutline(reinterpret_cast<const uint8_t*>(outline.data()), outline.size(), path);
        path.Finish();
        if (path.Usable) {
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
          SetSource(cr, Brush->Color);
          cairo_fill(cr);
        }
        cairo_new_path(cr);
      }
    }
    if (size != gdi::GDI_ERROR) penX += metrics.gmCellIncX;
  }
  return Ok;
}

}  // namespace platform::gdiplus
