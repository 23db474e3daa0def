#include "platform/gdiplus/Drawing.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdiplus/CoverageMask.h"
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

// A then B, points as rows: p (A B) = (p A) B.
void Multiply(const double (&A)[6], const double (&B)[6], double (&R)[6]) {
  const double r[6] = {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3],        A[2] * B[0] + A[3] * B[2],
                       A[2] * B[1] + A[3] * B[3], A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
  std::copy(r, r + 6, R);
}

bool Invert(const double (&M)[6], double (&R)[6]) {
  const double det = M[0] * M[3] - M[1] * M[2];
  if (!std::isfinite(det) || det == 0) return false;
  const double a = M[3] / det, b = -M[1] / det, c = -M[2] / det, d = M[0] / det;
  const double r[6] = {a, b, c, d, -(M[4] * a + M[5] * c), -(M[4] * b + M[5] * d)};
  for (double v : r)
    if (!std::isfinite(v)) return false;
  std::copy(r, r + 6, R);
  return true;
}

// Rows of pixels as drawing reads them: a frame's bitmap, or the caller's memory a bitmap was made
// over.
struct TPixelRows {
  const uint8_t* First = nullptr;
  int64_t Stride = 0;
  int32_t Width = 0, Height = 0;
  TPixelFormat Format = TPixelFormat::pf24bit;
  const TBitmap* Bitmap = nullptr;  // for palettes and pixels of other formats; nil for the caller's rows
  const uint8_t* Row(int32_t Y) const { return First + Y * Stride; }
};

TPixelRows RowsOf(const TBitmap& B) {
  TPixelRows r;
  if (!B.Empty()) r.First = B.ScanLine(0);
  r.Stride = B.RowBytes();
  r.Width = B.Width();
  r.Height = B.Height();
  r.Format = B.PixelFormat();
  r.Bitmap = &B;
  return r;
}

TPixelRows RowsOf(const GpImage::TFrame& F) {
  if (!F.Caller.First) return RowsOf(F.Bitmap);
  TPixelRows r;
  r.First = F.Caller.First;
  r.Stride = F.Caller.Stride;
  r.Width = F.Caller.Width;
  r.Height = F.Caller.Height;
  r.Format = F.Caller.Format;
  return r;
}

cairo_surface_t* SourceSurface(const TPixelRows& B, bool Premultiplied, int32_t X, int32_t Y, int32_t SrcW,
                               int32_t SrcH, int32_t OutW, int32_t OutH, const GpImageAttributes* Attributes);
cairo_surface_t* BorrowedSurface(const TPixelRows& B, int32_t X, int32_t Y, int32_t W, int32_t H);

// A lent surface holds a bitmap of its own, empty until the frame's pixels move into it.
const cairo_user_data_key_t kLentPixels{};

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

}  // namespace

GpImage::~GpImage() {
  for (TFrame& f : Frames) TakeBackPixels(f, false);
}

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

// The box of a path that is one closed axis-aligned rectangle (four corners, or five with the first
// again), as left, top, right, bottom; false for any other path.
bool RectangleOf(const TPathData& P, double (&Box)[4]) {
  const size_t n = P.Points.size();
  if (n != 4 && n != 5) return false;
  if ((P.Types[0] & 0x07) != PathPointTypeStart) return false;
  for (size_t i = 1; i < n; ++i)
    if ((P.Types[i] & 0x07) != PathPointTypeLine || (i + 1 < n && (P.Types[i] & PathPointTypeCloseSubpath)))
      return false;
  if (n == 5 && (P.Points[4].X != P.Points[0].X || P.Points[4].Y != P.Points[0].Y)) return false;
  for (const auto& p : P.Points)
    if (!Finite(p.X) || !Finite(p.Y)) return false;
  // Sides run along the axes, alternately: x then y, or y then x.
  const auto& q = P.Points;
  const bool xFirst = q[0].Y == q[1].Y && q[1].X == q[2].X && q[2].Y == q[3].Y && q[3].X == q[0].X;
  const bool yFirst = q[0].X == q[1].X && q[1].Y == q[2].Y && q[2].X == q[3].X && q[3].Y == q[0].Y;
  if (!xFirst && !yFirst) return false;
  Box[0] = std::min(q[0].X, q[2].X), Box[1] = std::min(q[0].Y, q[2].Y);
  Box[2] = std::max(q[0].X, q[2].X), Box[3] = std::max(q[0].Y, q[2].Y);
  return true;
}

// Two rectangles of a clip are one: their intersection, as cairo would cut it, so that nested
// rectangular clips keep one part instead of adding one each (each clip applies every part).
std::shared_ptr<const TPathData> IntersectRectangles(const TPathData& A, const TPathData& B) {
  double a[4], b[4];
  if (!RectangleOf(A, a) || !RectangleOf(B, b)) return nullptr;
  const double l = std::max(a[0], b[0]), t = std::max(a[1], b[1]);
  const double r = std::max(l, std::min(a[2], b[2])), btm = std::max(t, std::min(a[3], b[3]));
  auto box = std::make_shared<TPathData>();
  box->Mode = A.Mode;
  box->Points = {{REAL(l), REAL(t)}, {REAL(r), REAL(t)}, {REAL(r), REAL(btm)}, {REAL(l), REAL(btm)}};
  box->Types = {BYTE(PathPointTypeStart), BYTE(PathPointTypeLine), BYTE(PathPointTypeLine),
                BYTE(PathPointTypeLine | PathPointTypeCloseSubpath)};
  return box;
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

// Gradient parameters the shading brush may reach past its ends, at most: beyond this the stops
// would crowd into too few of the rasterizer's gradient steps.
constexpr double kGradientReach = 1024;

void AddStop(cairo_pattern_t* P, double Offset, ARGB C) {
  cairo_pattern_add_color_stop_rgba(P, Offset, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0,
                                    (C & 0xFF) / 255.0, (C >> 24) / 255.0);
}

// The stops placed on the parameter range [From, To]; its ends take the nearest stop's colour (an
// unextended gradient shows nothing before its first stop, not the stop's colour).
void AddStops(cairo_pattern_t* P, const GpBrush& B, double From, double To) {
  const double span = To - From;
  if (B.Positions.front() > From) AddStop(P, 0, B.Colors.front());
  for (size_t i = 0; i < B.Colors.size(); ++i) AddStop(P, (B.Positions[i] - From) / span, B.Colors[i]);
  if (B.Positions.back() < To) AddStop(P, 1, B.Colors.back());
}

// The corners of the area cairo may still paint, in the brush's own space.
bool VisibleCorners(cairo_t* Cr, const double (&Inverse)[6], double (&X)[4], double (&Y)[4]) {
  double x1, y1, x2, y2;
  cairo_clip_extents(Cr, &x1, &y1, &x2, &y2);
  const double px[4] = {x1, x2, x2, x1}, py[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) {
    X[i] = px[i] * Inverse[0] + py[i] * Inverse[2] + Inverse[4];
    Y[i] = px[i] * Inverse[1] + py[i] * Inverse[3] + Inverse[5];
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) return false;
  }
  return true;
}

// Whether the circle of the radial gradient at parameter T holds every corner, or lies wholly past
// them (so that circles further on never come back over them).
bool RadialDone(const GpBrush& B, double T, const double (&X)[4], const double (&Y)[4]) {
  const double cx = B.Coords[0] + T * (B.Coords[3] - B.Coords[0]), cy = B.Coords[1] + T * (B.Coords[4] - B.Coords[1]);
  const double r = B.Coords[2] + T * (B.Coords[5] - B.Coords[2]);
  if (r < 0) return true;
  bool holds = true;
  double nearest = 1e300;
  const double x1 = std::min({X[0], X[1], X[2], X[3]}), x2 = std::max({X[0], X[1], X[2], X[3]});
  const double y1 = std::min({Y[0], Y[1], Y[2], Y[3]}), y2 = std::max({Y[0], Y[1], Y[2], Y[3]});
  for (int i = 0; i < 4; ++i) holds = holds && std::hypot(X[i] - cx, Y[i] - cy) <= r;
  const double dx = std::max({x1 - cx, 0.0, cx - x2}), dy = std::max({y1 - cy, 0.0, cy - y2});
  nearest = std::hypot(dx, dy);
  return holds || nearest > r;
}

// The parameter range [From, To] that shows everything the visible area needs of a shading brush
// with one end extended: the extended end reaches past the visible area, the other stays.
void ShadingRange(cairo_t* Cr, const GpBrush& B, const double (&Inverse)[6], double& From, double& To) {
  From = 0, To = 1;
  double X[4], Y[4];
  if (!VisibleCorners(Cr, Inverse, X, Y)) return;
  if (B.Kind == GpBrush::Axial) {
    const double dx = B.Coords[2] - B.Coords[0], dy = B.Coords[3] - B.Coords[1], len2 = dx * dx + dy * dy;
    double lo = 0, hi = 1;
    for (int i = 0; i < 4; ++i) {
      const double t = ((X[i] - B.Coords[0]) * dx + (Y[i] - B.Coords[1]) * dy) / len2;
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
    if (B.ExtendStart) From = std::max(lo - 0.01, -kGradientReach);
    if (B.ExtendEnd) To = std::min(hi + 0.01, 1 + kGradientReach);
    return;
  }
  if (B.ExtendEnd) {
    for (To = 2; To < 1 + kGradientReach && !RadialDone(B, To, X, Y);) To = std::min(To * 2, 1 + kGradientReach);
  }
  if (B.ExtendStart) {
    // Circles shrinking towards the start end where their radius reaches zero.
    const double dr = B.Coords[5] - B.Coords[2];
    const double zero = dr > 0 ? -B.Coords[2] / dr : -kGradientReach;
    for (From = -1; From > -kGradientReach && From > zero && !RadialDone(B, From, X, Y);) From *= 2;
    From = std::max({From, zero, -kGradientReach});
  }
}

// Sets the brush as cairo's source; false when it paints nothing (a gradient of no length).
bool SetBrushSource(cairo_t* Cr, const GpBrush& B) {
  if (B.Kind == GpBrush::Solid) {
    SetSource(Cr, B.Color);
    return true;
  }
  double inverse[6];
  if (!Invert(B.Transform, inverse)) return false;
  cairo_pattern_t* p = nullptr;
  const double* c = B.Coords;
  if (B.Kind == GpBrush::Texture) {
    if (!B.Surface) return false;
    p = cairo_pattern_create_for_surface(B.Surface.get());
    cairo_pattern_set_extend(p, B.Wrap == WrapModeClamp  ? CAIRO_EXTEND_NONE
                                : B.Wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                         : CAIRO_EXTEND_REFLECT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  } else if (B.Kind == GpBrush::Line) {
    if (c[0] == c[2] && c[1] == c[3]) return false;
    p = cairo_pattern_create_linear(c[0], c[1], c[2], c[3]);
    AddStops(p, B, 0, 1);
    cairo_pattern_set_extend(p, B.Wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
  } else {
    const bool axial = B.Kind == GpBrush::Axial;
    if (axial ? (c[0] == c[2] && c[1] == c[3]) : (c[2] <= 0 && c[5] <= 0)) return false;
    double from = 0, to = 1;
    if (B.ExtendStart != B.ExtendEnd) ShadingRange(Cr, B, inverse, from, to);
    auto at = [&](int i, double t) { return c[i] + t * (c[i + (axial ? 2 : 3)] - c[i]); };
    if (axial)
      p = cairo_pattern_create_linear(at(0, from), at(1, from), at(0, to), at(1, to));
    else
      p = cairo_pattern_create_radial(at(0, from), at(1, from), std::max(at(2, from), 0.0), at(0, to), at(1, to),
                                      std::max(at(2, to), 0.0));
    AddStops(p, B, from, to);
    cairo_pattern_set_extend(p, B.ExtendStart && B.ExtendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  }
  cairo_matrix_t m;
  cairo_matrix_init(&m, inverse[0], inverse[1], inverse[2], inverse[3], inverse[4], inverse[5]);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(Cr, p);
  const cairo_status_t status = cairo_pattern_status(p);
  cairo_pattern_destroy(p);
  Check(status);
  return status == CAIRO_STATUS_SUCCESS;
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

// Matrices are handles, not addresses: a number that is never given out twice, so a handle the
// stand-in has freed finds nothing instead of memory that now holds something else.
struct TMatrices {
  std::mutex Lock;
  std::map<uintptr_t, std::array<double, 6>> Live;
  uintptr_t Next = 1;
};
TMatrices& Matrices() {
  static TMatrices m;
  return m;
}

// The six numbers of a live matrix; false for a handle that is not one.
bool MatrixValues(const GpMatrix* Handle, double (&M)[6]) {
  TMatrices& t = Matrices();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Live.find(reinterpret_cast<uintptr_t>(Handle));
  if (it == t.Live.end()) return false;
  std::copy(it->second.begin(), it->second.end(), M);
  return true;
}
std::mutex objectsLock;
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
  {
    TMatrices& t = Matrices();
    std::lock_guard<std::mutex> hold(t.Lock);
    t.Live.clear();
  }
  std::vector<std::unique_ptr<GpFont>> fonts;
  {
    std::lock_guard<std::mutex> hold(objectsLock);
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

GpStatus GdipGetImageGraphicsContext(GpImage* Image, GpGraphics** Graphics) {
  if (GpStatus s = Guard(Graphics)) return s;
  *Graphics = nullptr;
  auto* f = ActiveFrame(Image);
  // Drawing goes straight into the pixels, which cairo can do only on premultiplied 32-bit ones.
  if (!f || f->Bitmap.Empty() || f->Bitmap.PixelFormat() != TPixelFormat::pf32bit || !f->Premultiplied)
    return InvalidParameter;
  // Brushes made from the image keep the pixels they were made from.
  TakeBackPixels(*f, true);
  auto g = std::make_unique<GpGraphics>();
  TBitmap& b = f->Bitmap;
  g->Surface =
      cairo_image_surface_create_for_data(b.ScanLine(0), CAIRO_FORMAT_ARGB32, b.Width(), b.Height(), b.RowBytes());
  Check(cairo_surface_status(g->Surface));
  if (cairo_surface_status(g->Surface) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  g->Cr = cairo_create(g->Surface);
  Check(cairo_status(g->Cr));
  g->Height = b.Height();
  g->ApplyModes();
  ApplyClip(*g);
  *Graphics = g.release();
  return Ok;
}

GpStatus GdipCreateBitmapFromScan0(INT Width, INT Height, INT Stride, PixelFormat Format, BYTE* Scan0,
                                   GpBitmap** Bitmap) {
  if (GpStatus s = Guard(Bitmap)) return s;
  *Bitmap = nullptr;
  const bool four = Format == PixelFormat32bppPARGB || Format == PixelFormat32bppARGB || Format == PixelFormat32bppRGB;
  if (!four && Format != PixelFormat24bppRGB) return InvalidParameter;
  if (!PictureSizeAllowed(Width, Height)) return InvalidParameter;
  const int64_t rowBytes = int64_t(Width) * (four ? 4 : 3);
  if (Scan0 && std::abs(int64_t(Stride)) < rowBytes) return InvalidParameter;
  auto img = std::make_unique<GpImage>();
  GpImage::TFrame f;
  f.Premultiplied = Format == PixelFormat32bppPARGB;
  if (Scan0 && Format != PixelFormat32bppRGB) {
    // The rows stay in the caller's memory, as GDI+ leaves them: a picture drawn once costs no copy.
    f.Caller = {Scan0, Stride, Width, Height, four ? TPixelFormat::pf32bit : TPixelFormat::pf24bit};
  } else if (Scan0) {
    // Rows whose fourth byte is no alpha are copied, alpha made opaque.
    f.Bitmap.RecreateForOverwrite(Width, Height, TPixelFormat::pf32bit);
    for (INT y = 0; y < Height; ++y) {
      uint8_t* row = f.Bitmap.ScanLine(y);
      std::memcpy(row, Scan0 + int64_t(y) * Stride, size_t(rowBytes));
      for (INT x = 0; x < Width; ++x) row[size_t(x) * 4 + 3] = 0xFF;
    }
  } else {
    f.Bitmap.Recreate(Width, Height, four ? TPixelFormat::pf32bit : TPixelFormat::pf24bit,
                      Format == PixelFormat32bppRGB ? 0xFF : 0);
  }
  img->Frames.push_back(std::move(f));
  *Bitmap = img.release();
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
      for (const auto& part : Region->Parts) {
        auto& last = Graphics->Clip.Parts.back();
        if (auto box = IntersectRectangles(*last, *part))
          last = std::move(box);
        else
          Graphics->Clip.Parts.push_back(part);
      }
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
    TReachScope reach(cr, Reach(Path->Data, 0));
    if (SetBrushSource(cr, *Brush)) cairo_fill(cr);
  }
  cairo_new_path(cr);
  return Ok;
}

GpStatus QmGdipRasterizePathMask(GpGraphics* Graphics, GpPath* Path, INT Width, INT Height, BYTE* Bits, INT Stride) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Path || !Bits || Width <= 0 || Height <= 0 || Stride < cairo_format_stride_for_width(CAIRO_FORMAT_A8, Width) ||
      Stride % 4 != 0)
    return InvalidParameter;
  std::memset(Bits, 0, size_t(Stride) * size_t(Height));
  const bool smooth = Graphics->Smoothing == SmoothingModeAntiAlias || Graphics->Smoothing == SmoothingModeHighQuality;
  // The same half-pixel offset as the graphics' own paths, so that a mask matches their fill.
  const bool centred =
      Graphics->PixelOffset == PixelOffsetModeHalf || Graphics->PixelOffset == PixelOffsetModeHighQuality;
  const double offset = centred ? 0 : 0.5;
  const TPathData& data = Path->Data;
  static_assert(sizeof(GpPointF) == 2 * sizeof(float));
  if (smooth && data.Types.size() == data.Points.size() &&
      FillCoverage(reinterpret_cast<const float*>(data.Points.data()), data.Types.data(), data.Points.size(),
                   data.Mode != FillModeWinding, offset, offset, Width, Height, Bits, Stride))
    return Ok;
  std::memset(Bits, 0, size_t(Stride) * size_t(Height));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(Bits, CAIRO_FORMAT_A8, Width, Height, Stride);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_destroy(surface);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, offset, offset);
  if (AppendPath(cr, Path->Data)) {
    SetFillRule(cr, Path->Data.Mode);
    TReachScope reach(cr, Reach(Path->Data, 0));
    cairo_fill(cr);
  }
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  Check(status);
  return status == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

GpStatus QmGdipFillMask(GpGraphics* Graphics, ARGB Color, const BYTE* Bits, INT Stride, INT Width, INT Height, INT X,
                        INT Y) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Bits || Width <= 0 || Height <= 0 || Stride < cairo_format_stride_for_width(CAIRO_FORMAT_A8, Width) ||
      Stride % 4 != 0)
    return InvalidParameter;
  cairo_t* cr = Graphics->Cr;
  // cairo only reads the mask: the surface borrows the caller's bytes for this paint.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(const_cast<BYTE*>(Bits), CAIRO_FORMAT_A8, Width, Height, Stride);
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(surface);
  cairo_surface_destroy(surface);
  cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
  // Device pixels to mask pixels, whole pixels only; rows of a bottom-up DIB run upwards.
  cairo_matrix_t m;
  if (Graphics->BottomUp)
    cairo_matrix_init(&m, 1, 0, 0, -1, -X, Graphics->Height - Y);
  else
    cairo_matrix_init(&m, 1, 0, 0, 1, -X, -Y);
  cairo_pattern_set_matrix(mask, &m);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  SetSource(cr, Color);
  cairo_mask(cr, mask);
  cairo_restore(cr);
  cairo_pattern_destroy(mask);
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
    TReachScope reach(cr, Reach(Path->Data, width * std::max(double(Pen->MiterLimit), 1.0)));
    if (Pen->Brush ? SetBrushSource(cr, *Pen->Brush) : (SetSource(cr, Pen->Color), true)) cairo_stroke(cr);
  }
  cairo_new_path(cr);
  return Ok;
}

// ------------------------------------------------------------------ brushes and pens

GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  auto b = std::make_unique<GpBrush>();
  b->Color = Color;
  *Brush = b.release();
  return Ok;
}

namespace {

bool FinitePoint(const GpPointF* P) { return P && std::isfinite(P->X) && std::isfinite(P->Y); }

// Stops at positions rising from 0 to 1; false for anything else.
bool ReadStops(GpBrush& B, const ARGB* Colors, const REAL* Positions, INT Count) {
  if (!Colors || !Positions || Count < 2 || Positions[0] != 0 || Positions[Count - 1] != 1) return false;
  for (INT i = 1; i < Count; ++i)
    if (!(Positions[i] >= Positions[i - 1])) return false;
  B.Colors.assign(Colors, Colors + Count);
  B.Positions.assign(Positions, Positions + Count);
  return true;
}

GpStatus SetTransform(GpBrush* Brush, GpBrush::TKind Kind, const GpMatrix* Matrix) {
  if (GpStatus s = Guard(Brush)) return s;
  const bool texture = Kind == GpBrush::Texture;
  if ((Brush->Kind == GpBrush::Texture) != texture || Brush->Kind == GpBrush::Solid) return InvalidParameter;
  double m[6];
  if (!MatrixValues(Matrix, m)) return InvalidParameter;
  std::copy(m, m + 6, Brush->Transform);
  return Ok;
}

// Puts M before (prepend) or after (append) the texture's transform.
GpStatus CombineTexture(GpBrush* Brush, const double (&M)[6], GpMatrixOrder Order) {
  if (GpStatus s = Guard(Brush)) return s;
  if (Brush->Kind != GpBrush::Texture) return InvalidParameter;
  for (double v : M)
    if (!std::isfinite(v)) return InvalidParameter;
  if (Order == MatrixOrderPrepend)
    Multiply(M, Brush->Transform, Brush->Transform);
  else
    Multiply(Brush->Transform, M, Brush->Transform);
  return Ok;
}

}  // namespace

GpStatus GdipCreateLineBrush(const GpPointF* Point1, const GpPointF* Point2, ARGB Color1, ARGB Color2, GpWrapMode Wrap,
                             GpLineGradient** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  if (!FinitePoint(Point1) || !FinitePoint(Point2) || Wrap < WrapModeTile || Wrap > WrapModeTileFlipXY)
    return InvalidParameter;
  // Two equal points give no direction: GDI+ refuses such a brush.
  if (Point1->X == Point2->X && Point1->Y == Point2->Y) return OutOfMemory;
  auto b = std::make_unique<GpBrush>();
  b->Kind = GpBrush::Line;
  b->Wrap = Wrap;
  const double c[4] = {Point1->X, Point1->Y, Point2->X, Point2->Y};
  std::copy(c, c + 4, b->Coords);
  b->Colors = {Color1, Color2};
  b->Positions = {0, 1};
  b->Color = Color1;
  *Brush = b.release();
  return Ok;
}

GpStatus GdipSetLinePresetBlend(GpLineGradient* Brush, const ARGB* Colors, const REAL* Positions, INT Count) {
  if (GpStatus s = Guard(Brush)) return s;
  if (Brush->Kind != GpBrush::Line && Brush->Kind != GpBrush::Axial && Brush->Kind != GpBrush::Radial)
    return InvalidParameter;
  return ReadStops(*Brush, Colors, Positions, Count) ? Ok : InvalidParameter;
}

GpStatus GdipSetLineTransform(GpLineGradient* Brush, const GpMatrix* Matrix) {
  return SetTransform(Brush, GpBrush::Line, Matrix);
}

GpStatus QmGdipCreateShadingBrush(INT Kind, const REAL* Coords, BOOL ExtendStart, BOOL ExtendEnd, const ARGB* Colors,
                                  const REAL* Positions, INT Count, GpBrush** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  if ((Kind != 1 && Kind != 2) || !Coords) return InvalidParameter;
  auto b = std::make_unique<GpBrush>();
  b->Kind = Kind == 1 ? GpBrush::Axial : GpBrush::Radial;
  const int n = Kind == 1 ? 4 : 6;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(Coords[i]) || std::fabs(Coords[i]) > kCoordinateLimit) return InvalidParameter;
    b->Coords[i] = Coords[i];
  }
  if (Kind == 2 && (Coords[2] < 0 || Coords[5] < 0)) return InvalidParameter;
  b->ExtendStart = ExtendStart != 0;
  b->ExtendEnd = ExtendEnd != 0;
  if (!ReadStops(*b, Colors, Positions, Count)) return InvalidParameter;
  b->Color = Colors[0];
  *Brush = b.release();
  return Ok;
}

namespace {

// A texture brush. It draws from the image's own pixels when it can (they stay with the brush if the
// image goes first); Own asks for a copy the brush may change.
GpStatus CreateTexture(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL Width, REAL Height, bool Own,
                       GpTexture** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  auto* f = ActiveFrame(Image);
  if (!f || Wrap < WrapModeTile || Wrap > WrapModeClamp) return InvalidParameter;
  const TBitmap& bmp = f->Bitmap;
  if (!(X >= 0 && Y >= 0 && Width > 0 && Height > 0 && X + Width <= bmp.Width() && Y + Height <= bmp.Height()))
    return InvalidParameter;
  const int32_t x = int32_t(X), y = int32_t(Y), w = std::max(int32_t(Width), 1), h = std::max(int32_t(Height), 1);
  const bool whole = x == 0 && y == 0 && w == bmp.Width() && h == bmp.Height();
  cairo_surface_t* surface = whole && !Own ? LendPixels(*f) : nullptr;
  if (!surface && f->Premultiplied) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Check(cairo_surface_status(surface));
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(data + size_t(r) * stride, bmp.ScanLine(y + r) + size_t(x) * 4, size_t(w) * 4);
    cairo_surface_mark_dirty(surface);
  } else if (!surface) {
    surface = SourceSurface(RowsOf(bmp), f->Opaque, x, y, w, h, w, h, nullptr);
    if (!surface) return OutOfMemory;
  }
  auto b = std::make_unique<GpBrush>();
  b->Kind = GpBrush::Texture;
  b->Wrap = Wrap;
  b->Surface.reset(surface, cairo_surface_destroy);
  *Brush = b.release();
  return Ok;
}

}  // namespace

GpStatus GdipCreateTexture2(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL Width, REAL Height,
                            GpTexture** Brush) {
  return CreateTexture(Image, Wrap, X, Y, Width, Height, false, Brush);
}

GpStatus QmGdipCreateTextureAlpha(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL Width, REAL Height, REAL Alpha,
                                  GpTexture** Brush) {
  if (!std::isfinite(Alpha) || Alpha < 0 || Alpha > 1) return InvalidParameter;
  if (GpStatus s = CreateTexture(Image, Wrap, X, Y, Width, Height, Alpha < 1, Brush)) return s;
  if (Alpha >= 1) return Ok;
  // The texture is the brush's own premultiplied copy: scaling every channel scales the opacity.
  cairo_surface_t* surface = (*Brush)->Surface.get();
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const uint32_t scale = uint32_t(std::lround(Alpha * 256));
  for (int r = 0; r < h && data != nullptr; ++r) {
    uint8_t* row = data + size_t(r) * size_t(stride);
    for (size_t i = 0; i < size_t(w) * 4; ++i) row[i] = uint8_t((row[i] * scale) >> 8);
  }
  cairo_surface_mark_dirty(surface);
  return Ok;
}

GpStatus GdipSetTextureTransform(GpTexture* Brush, const GpMatrix* Matrix) {
  return SetTransform(Brush, GpBrush::Texture, Matrix);
}

GpStatus GdipMultiplyTextureTransform(GpTexture* Brush, const GpMatrix* Matrix, GpMatrixOrder Order) {
  double m[6];
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (!MatrixValues(Matrix, m)) return InvalidParameter;
  return CombineTexture(Brush, m, Order);
}

GpStatus GdipScaleTextureTransform(GpTexture* Brush, REAL Sx, REAL Sy, GpMatrixOrder Order) {
  const double m[6] = {Sx, 0, 0, Sy, 0, 0};
  return CombineTexture(Brush, m, Order);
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

GpStatus GdipCreatePen2(GpBrush* Brush, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!Brush) return InvalidParameter;
  if (GpStatus s = GdipCreatePen1(Brush->Color, Width, Unit, Pen)) return s;
  (*Pen)->Brush = std::make_shared<const GpBrush>(*Brush);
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

// cairo's image surfaces hold at most this many pixels a side.
constexpr int32_t kSurfaceSide = 32767;

// What the image attributes do to one pixel: colour-keyed pixels become transparent, then the colour
// matrix (rows as GDI+ takes them: the colour is a row vector r, g, b, a, 1 times the matrix) applies.
// The result is premultiplied, as cairo wants it.
class TPixelRule {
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
  void Apply(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A) const {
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

// The source rectangle of a 32-bit premultiplied (or opaque) bitmap as a cairo surface over the
// bitmap's own pixels, which must outlive it; nil where cairo cannot take the rows as they are.
cairo_surface_t* BorrowedSurface(const TPixelRows& B, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (B.Format != TPixelFormat::pf32bit || W <= 0 || H <= 0 || W > kSurfaceSide || H > kSurfaceSide) return nullptr;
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
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const TPixelRule rule(Attributes);
  const bool rgb = B.Format == TPixelFormat::pf24bit || B.Format == TPixelFormat::pf32bit;
  const int bpp = B.Format == TPixelFormat::pf32bit ? 4 : 3;
  const bool straight = !(Premultiplied && bpp == 4);
  const auto convert = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t(&P)[4]) {
    rule.Apply(r, g, b, a);
    if (straight) {
      P[0] = a, P[1] = (r * a + 127) / 255, P[2] = (g * a + 127) / 255, P[3] = (b * a + 127) / 255;
    } else {
      P[0] = a, P[1] = std::min(r, a), P[2] = std::min(g, a), P[3] = std::min(b, a);
    }
  };
  // Palette pixels are converted once per entry (an index past the palette reads black, as
  // GetPixel answers), then looked up: a scanned page holds millions of them.
  const TPixelFormat format = B.Format;
  const int indexBits = format == TPixelFormat::pf1bit   ? 1
                        : format == TPixelFormat::pf4bit ? 4
                        : format == TPixelFormat::pf8bit ? 8
                                                         : 0;
  std::vector<uint32_t> entries;  // four values an entry
  if (indexBits > 0) {
    const std::vector<TRGBQuad>& palette = B.Bitmap->Palette();
    for (size_t i = 0; i < size_t(1) << indexBits; ++i) {
      uint32_t e[4];
      if (i < palette.size())
        convert(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, 255, e);
      else
        convert(0, 0, 0, 255, e);
      entries.insert(entries.end(), e, e + 4);
    }
  }
  // Premultiplied a, r, g, b of a source pixel, the row's scan line given.
  const auto fetch = [&](const uint8_t* Row, int32_t SX, int32_t SY, uint32_t(&P)[4]) {
    if (rgb) {
      const uint8_t* p = Row + size_t(SX) * bpp;
      convert(p[2], p[1], p[0], bpp == 4 ? p[3] : 255, P);
    } else if (indexBits > 0) {
      const size_t bit = size_t(SX) * size_t(indexBits);
      const unsigned index = (Row[bit / 8] >> (8 - indexBits - bit % 8)) & ((1u << indexBits) - 1);
      const uint32_t* e = &entries[size_t(index) * 4];
      P[0] = e[0], P[1] = e[1], P[2] = e[2], P[3] = e[3];
    } else {
      const TColor c = B.Bitmap->GetPixel(SX, SY);
      convert(GetRValue(c), GetGValue(c), GetBValue(c), 255, P);
    }
  };
  // The common sources without attributes, 24 bits (opaque) and 32 bits with straight or
  // premultiplied alpha, give what fetch gives them without its per-pixel choices.
  const bool opaque = rgb && bpp == 3 && rule.Identity();
  const bool premultiplied = rgb && bpp == 4 && !straight && rule.Identity();
  const bool alpha = rgb && bpp == 4 && straight && rule.Identity();
  const auto fetchAlpha = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t(&P)[4]) {
    const uint8_t* q = Row + size_t(SX) * 4;
    const uint32_t a = q[3];
    P[0] = a, P[1] = (q[2] * a + 127) / 255, P[2] = (q[1] * a + 127) / 255, P[3] = (q[0] * a + 127) / 255;
  };
  const auto fetchOpaque = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t(&P)[4]) {
    const uint8_t* q = Row + size_t(SX) * 3;
    P[0] = 255, P[1] = q[2], P[2] = q[1], P[3] = q[0];
  };
  const auto fetchPremultiplied = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t(&P)[4]) {
    const uint8_t* q = Row + size_t(SX) * 4;
    const uint8_t a = q[3];
    P[0] = a, P[1] = std::min(q[2], a), P[2] = std::min(q[1], a), P[3] = std::min(q[0], a);
  };
  const auto pack = [](const uint32_t(&P)[4]) { return P[0] << 24 | P[1] << 16 | P[2] << 8 | P[3]; };
  uint32_t p[4];
  if (OutW == SrcW && OutH == SrcH) {
    const auto copy = [&](const auto& Fetch) {
      for (int32_t y = 0; y < OutH; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint8_t* row = rgb || indexBits > 0 ? B.Row(Y + y) : nullptr;
        for (int32_t x = 0; x < OutW; ++x) {
          Fetch(row, X + x, Y + y, p);
          out[x] = pack(p);
        }
      }
    };
    if (opaque)
      copy(fetchOpaque);
    else if (premultiplied)
      copy(fetchPremultiplied);
    else if (alpha)
      copy(fetchAlpha);
    else
      copy(fetch);
    cairo_surface_mark_dirty(s);
    return s;
  }
  // Surface column x takes the source columns from x * SrcW / OutW up to the next one's, rounded
  // down, and rows alike: one or two more than the ratio's whole part, spread evenly.
  std::vector<int32_t> column(static_cast<size_t>(SrcW));
  std::vector<uint32_t> columns(size_t(OutW), 0);
  for (int32_t x = 0, c = 0; x < OutW; ++x)
    for (const int32_t end = int32_t(int64_t(x + 1) * SrcW / OutW); c < end; ++c) {
      column[size_t(c)] = x;
      ++columns[size_t(x)];
    }
  std::vector<uint64_t> sums(size_t(OutW) * 4);
  std::vector<uint64_t> counts(indexBits == 1 ? size_t(OutW) * 2 : 0);  // pixels, set pixels
  int32_t sy = 0;
  for (int32_t y = 0; y < OutH; ++y) {
    const int32_t end = int32_t(int64_t(y + 1) * SrcH / OutH);
    const uint64_t rows = uint64_t(end - sy);
    std::fill(sums.begin(), sums.end(), 0);
    if (indexBits == 1) {
      // Two colours: the set pixels of each cell are counted, a whole byte at a time where its
      // eight pixels fall in one cell, and the cell's sums made from the counts.
      std::fill(counts.begin(), counts.end(), 0);
      for (; sy < end; ++sy) {
        const uint8_t* row = B.Row(Y + sy);
        for (int32_t x = 0; x < SrcW;) {
          const int32_t sx = X + x;
          const int32_t cell = column[size_t(x)];
          if (sx % 8 == 0 && x + 8 <= SrcW && column[size_t(x) + 7] == cell) {
            counts[size_t(cell) * 2] += 8;
            counts[size_t(cell) * 2 + 1] += uint64_t(std::popcount(row[sx / 8]));
            x += 8;
          } else {
            ++counts[size_t(cell) * 2];
            counts[size_t(cell) * 2 + 1] += (row[sx / 8] >> (7 - sx % 8)) & 1u;
            ++x;
          }
        }
      }
      for (int32_t x = 0; x < OutW; ++x) {
        const uint64_t ones = counts[size_t(x) * 2 + 1], zeros = counts[size_t(x) * 2] - ones;
        for (int k = 0; k < 4; ++k)
          sums[size_t(x) * 4 + k] = zeros * entries[size_t(k)] + ones * entries[size_t(4 + k)];
      }
    } else {
      const auto add = [&](const auto& Fetch) {
        for (; sy < end; ++sy) {
          const uint8_t* row = rgb || indexBits > 0 ? B.Row(Y + sy) : nullptr;
          for (int32_t x = 0; x < SrcW; ++x) {
            Fetch(row, X + x, Y + sy, p);
            uint64_t* sum = &sums[size_t(column[size_t(x)]) * 4];
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
          }
        }
      };
      if (opaque && SrcW >= 2 * OutW) {
        // The commonest source, 24-bit pixels, shrunk to half or less: walked in place, a cell's
        // run at a time (alpha is 255 a pixel).
        for (; sy < end; ++sy) {
          const uint8_t* q = B.Row(Y + sy) + size_t(X) * 3;
          uint64_t* sum = sums.data();
          for (int32_t x = 0; x < OutW; ++x, sum += 4) {
            const uint32_t n = columns[size_t(x)];
            uint64_t r = 0, g = 0, b = 0;
            for (const uint8_t* stop = q + size_t(n) * 3; q < stop; q += 3) r += q[2], g += q[1], b += q[0];
            sum[0] += 255 * uint64_t(n), sum[1] += r, sum[2] += g, sum[3] += b;
          }
        }
      } else if (opaque) {
        add(fetchOpaque);
      } else if (premultiplied) {
        add(fetchPremultiplied);
      } else if (alpha) {
        add(fetchAlpha);
      } else {
        add(fetch);
      }
    }
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int32_t x = 0; x < OutW; ++x) {
      const uint64_t n = columns[size_t(x)] * rows;
      const uint64_t* sum = &sums[size_t(x) * 4];
      for (int k = 0; k < 4; ++k) p[k] = uint32_t((sum[k] + n / 2) / n);
      out[x] = pack(p);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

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
    const auto covered = [](int32_t N, double Span) {
      const double n = double(N) * Span;
      return Span < 1 && std::isfinite(n) ? int32_t(std::clamp(std::round(n), 1.0, double(N))) : N;
    };
    outW = covered(srcW, std::hypot(m.xx, m.yx));
    outH = covered(srcH, std::hypot(m.xy, m.yy));
  }
  outW = std::min(outW, kSurfaceSide);
  outH = std::min(outH, kSurfaceSide);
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

// ------------------------------------------------------------------ matrices

GpStatus GdipCreateMatrix2(REAL M11, REAL M12, REAL M21, REAL M22, REAL Dx, REAL Dy, GpMatrix** Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  TMatrices& t = Matrices();
  std::lock_guard<std::mutex> hold(t.Lock);
  const uintptr_t handle = t.Next++;
  t.Live[handle] = {M11, M12, M21, M22, Dx, Dy};
  while (t.Live.size() > size_t(kLiveMatrices)) t.Live.erase(t.Live.begin());
  *Matrix = reinterpret_cast<GpMatrix*>(handle);
  return Ok;
}

GpStatus GdipInvertMatrix(GpMatrix* Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  TMatrices& t = Matrices();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Live.find(reinterpret_cast<uintptr_t>(Matrix));
  if (it == t.Live.end()) return InvalidParameter;
  double m[6], r[6];
  std::copy(it->second.begin(), it->second.end(), m);
  if (!Invert(m, r)) return InvalidParameter;
  std::copy(r, r + 6, it->second.begin());
  return Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* Matrix) {
  if (GpStatus s = Guard(Matrix)) return s;
  TMatrices& t = Matrices();
  std::lock_guard<std::mutex> hold(t.Lock);
  return t.Live.erase(reinterpret_cast<uintptr_t>(Matrix)) ? Ok : InvalidParameter;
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
  double m[6] = {1, 0, 0, 1, 0, 0};
  if (Matrix != nullptr && !MatrixValues(Matrix, m)) return InvalidParameter;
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
