#include "platform/gdiplus/Drawing.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdiplus/CoverageMask.h"
#include "platform/gdiplus/DrawingObjects.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

namespace {

// Dash periods shorter than this many pixels stroke solid: they would look solid anyway, and a
// vanishing period would make the stroker emit a segment per fraction of a pixel.
constexpr double kShortestDashPeriod = 1.0;
// cairo 1.16's fine anti-aliasing scan converter draws nothing at all for a path whose edges reach
// about 2^17 pixels from the origin; its coarse one (CAIRO_ANTIALIAS_FAST) has no such limit. Paths
// that reach this far are drawn with the coarse one: they are far larger than any page, so only
// their edges on the page are coarser.
constexpr double kFineAntialiasReach = 65536;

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

}  // namespace

// The six numbers of a live matrix; false for a handle that is not one.
bool MatrixValues(const GpMatrix* Handle, double (&M)[6]) {
  TMatrices& t = Matrices();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Live.find(reinterpret_cast<uintptr_t>(Handle));
  if (it == t.Live.end()) return false;
  std::copy(it->second.begin(), it->second.end(), M);
  return true;
}

namespace {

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

namespace {

// Each 8-bit channel of X times A / 255, rounded as pixman rounds it; two channels at a time, in
// the halves of a 32-bit word, which no product outgrows.
inline uint32_t MultiplyChannels(uint32_t X, uint32_t A) {
  uint32_t rb = (X & 0x00FF00FFu) * A + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((X >> 8) & 0x00FF00FFu) * A + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// X + Y channel by channel, each at most 255.
inline uint32_t AddChannels(uint32_t X, uint32_t Y) {
  uint32_t rb = (X & 0x00FF00FFu) + (Y & 0x00FF00FFu);
  rb = (rb | (0x01000100u - ((rb >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
  uint32_t ag = ((X >> 8) & 0x00FF00FFu) + ((Y >> 8) & 0x00FF00FFu);
  ag = (ag | (0x01000100u - ((ag >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// An opaque colour through a coverage mask over the surface, unclipped, laid down pixel by pixel
// as cairo's compositing does it (each channel: colour * coverage + pixel * (255 - coverage), each
// product rounded as above), without the surface, pattern and clip cairo makes for every paint: a
// page's text is painted a run of glyphs at a time, hundreds of small masks a page. False when the
// graphics is not in that plain state, for cairo to paint.
bool FillMaskDirectly(GpGraphics& G, ARGB Color, const BYTE* Bits, INT Stride, INT Width, INT Height, INT X, INT Y) {
  cairo_t* cr = G.Cr;
  cairo_surface_t* surface = G.Surface;
  if ((Color >> 24) != 0xFF || G.DeviceClipped || !G.Clip.Infinite || G.Compositing != CompositingModeSourceOver ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
      cairo_get_group_target(cr) != surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
  cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
  cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
  if (offsetX != 0 || offsetY != 0 || scaleX != 1 || scaleY != 1) return false;
  const int32_t surfaceW = cairo_image_surface_get_width(surface), surfaceH = cairo_image_surface_get_height(surface);
  if (G.BottomUp && G.Height != surfaceH) return false;
  cairo_surface_flush(surface);
  uint8_t* const data = cairo_image_surface_get_data(surface);
  const int64_t stride = cairo_image_surface_get_stride(surface);
  if (data == nullptr) return false;
  const uint32_t src = Color | 0xFF000000u;
  // The mask's columns that land on the surface.
  const int64_t c0 = std::max<int64_t>(0, -int64_t(X)), c1 = std::min<int64_t>(Width, int64_t(surfaceW) - X);
  int64_t top = surfaceH, bottom = -1;
  for (int64_t r = 0; r < Height && c0 < c1; ++r) {
    // Rows of a bottom-up DIB run upwards from its last surface row.
    const int64_t y = G.BottomUp ? int64_t(G.Height) - Y - 1 - r : int64_t(Y) + r;
    if (y < 0 || y >= surfaceH) continue;
    top = std::min(top, y), bottom = std::max(bottom, y);
    const BYTE* m = Bits + r * Stride;
    auto* const row = reinterpret_cast<uint32_t*>(data + y * stride);
    int64_t c = c0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes, the same products and sums: a coverage of 0 leaves a
    // pixel as it is and one of 255 gives the colour, so no pixel needs a case of its own.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), scale = _mm_set1_epi16(0x101);
    const __m128i full = _mm_set1_epi16(0xFF), colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), zero);
    const auto times = [&](__m128i X, __m128i A) {
      return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(X, A), half), scale);
    };
    for (; c + 4 <= c1; c += 4) {
      uint32_t four = 0;
      std::memcpy(&four, m + c, 4);
      if (four == 0) continue;  // most of a run of glyphs is the blank between them
      __m128i* const at = reinterpret_cast<__m128i*>(row + X + c);
      const __m128i pixels = _mm_loadu_si128(at);
      // Each pixel's coverage in its four channels' lanes.
      __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
      a = _mm_unpacklo_epi16(a, a);
      const __m128i aLo = _mm_unpacklo_epi32(a, a), aHi = _mm_unpackhi_epi32(a, a);
      const __m128i lo =
          _mm_adds_epu8(_mm_packus_epi16(times(colour, aLo), times(colour, aHi)),
                        _mm_packus_epi16(times(_mm_unpacklo_epi8(pixels, zero), _mm_sub_epi16(full, aLo)),
                                         times(_mm_unpackhi_epi8(pixels, zero), _mm_sub_epi16(full, aHi))));
      _mm_storeu_si128(at, lo);
    }
#endif
    for (; c < c1; ++c) {
      const uint32_t a = m[c];
      if (a == 0) continue;
      uint32_t& d = row[X + c];
      d = a == 0xFF ? src : AddChannels(MultiplyChannels(src, a), MultiplyChannels(d, 255 - a));
    }
  }
  if (bottom >= top)
    cairo_surface_mark_dirty_rectangle(surface, int(X + c0), int(top), int(c1 - c0), int(bottom - top + 1));
  return true;
}

}  // namespace

GpStatus QmGdipFillMask(GpGraphics* Graphics, ARGB Color, const BYTE* Bits, INT Stride, INT Width, INT Height, INT X,
                        INT Y) {
  if (GpStatus s = Guard(Graphics)) return s;
  if (!Bits || Width <= 0 || Height <= 0 || Stride < cairo_format_stride_for_width(CAIRO_FORMAT_A8, Width) ||
      Stride % 4 != 0)
    return InvalidParameter;
  if (FillMaskDirectly(*Graphics, Color, Bits, Stride, Width, Height, X, Y)) return Ok;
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
