// Brushes and pens of the drawing stand-in, and a brush set as cairo's source.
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

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdiplus/CoverageMask.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/DrawingObjects.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

namespace {

// Gradient parameters the shading brush may reach past its ends, at most: beyond this the stops
// would crowd into too few of the rasterizer's gradient steps.
constexpr double kGradientReach = 1024;

// Cairo takes red, green, blue and alpha as separate fractions, not premultiplied, so the ARGB
// bytes are only unpacked and divided by 255. ARGB is unsigned, so the top byte shifts down
// without sign bits.
void AddStop(cairo_pattern_t* P, double Offset, ARGB C) {
  cairo_pattern_add_color_stop_rgba(P, Offset, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0,
                                    (C & 0xFF) / 255.0, (C >> 24) / 255.0);
}

// The stops placed on the parameter range [From, To]; its ends take the nearest stop's colour (an
// unextended gradient shows nothing before its first stop, not the stop's colour).
void AddStops(cairo_pattern_t* P, const GpBrush& B, double From, double To) {
  // Cairo offsets run from 0 to 1 over the whole drawn line, so each stop is rescaled to keep its
  // place on the original gradient. With From = -1 and To = 3, a stop at 0.5 lands at (0.5 + 1) /
  // 4 = 0.375. The ranges passed in contain [0, 1], so span is at least 1.
  const double span = To - From;
  // The first colour is repeated at the very start, so the stretch from From to the first stop is
  // a flat pad. With From = 0 the first stop already sits there and none is added.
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
    // Corners are mapped as row vectors (x * M11 + y * M21 + Dx). Under rotation or shear the clip
    // rectangle becomes a parallelogram, so all four corners are needed rather than two.
    X[i] = px[i] * Inverse[0] + py[i] * Inverse[2] + Inverse[4];
    Y[i] = px[i] * Inverse[1] + py[i] * Inverse[3] + Inverse[5];
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) return false;
  }
  return true;
}

// Whether the circle of the radial gradient at parameter T holds every corner, or lies wholly past
// them (so that circles further on never come back over them).
bool RadialDone(const GpBrush& B, double T, const double (&X)[4], const double (&Y)[4]) {
  // T may lie outside 0..1: centre and radius simply continue along the same straight lines. A
  // negative radius means there is no circle there, so the search ends.
  const double cx = B.Coords[0] + T * (B.Coords[3] - B.Coords[0]), cy = B.Coords[1] + T * (B.Coords[4] - B.Coords[1]);
  const double r = B.Coords[2] + T * (B.Coords[5] - B.Coords[2]);
  if (r < 0) return true;
  bool holds = true;
  double nearest = 1e300;
  const double x1 = std::min({X[0], X[1], X[2], X[3]}), x2 = std::max({X[0], X[1], X[2], X[3]});
  const double y1 = std::min({Y[0], Y[1], Y[2], Y[3]}), y2 = std::max({Y[0], Y[1], Y[2], Y[3]});
  for (int i = 0; i < 4; ++i) holds = holds && std::hypot(X[i] - cx, Y[i] - cy) <= r;
  // Distance from the centre to the box around the corners, 0 along an axis where the centre lies
  // within it. For a box from 0 to 10 both ways and a centre at (13, 14), dx = 3, dy = 4 and
  // nearest = 5.
  const double dx = std::max({x1 - cx, 0.0, cx - x2}), dy = std::max({y1 - cy, 0.0, cy - y2});
  nearest = std::hypot(dx, dy);
  return holds || nearest > r;
}

// The parameter range [From, To] that shows everything the visible area needs of a shading brush
// with one end extended: the extended end reaches past the visible area, the other stays.
void ShadingRange(cairo_t* Cr, const GpBrush& B, const double (&Inverse)[6], double& From, double& To) {
  // The plain range is set first because it is also the answer when the corners come out
  // non-finite.
  From = 0, To = 1;
  double X[4], Y[4];
  if (!VisibleCorners(Cr, Inverse, X, Y)) return;
  if (B.Kind == GpBrush::Axial) {
    const double dx = B.Coords[2] - B.Coords[0], dy = B.Coords[3] - B.Coords[1], len2 = dx * dx + dy * dy;
    double lo = 0, hi = 1;
    for (int i = 0; i < 4; ++i) {
      // Projects the corner onto the axis: 0 at the start point, 1 at the end point. The caller
      // has already refused equal end points, so len2 is not zero. For an axis from (0, 0) to
      // (100, 0), a corner at x = 250 gives t = 2.5, and an extended end reaches 2.51.
      const double t = ((X[i] - B.Coords[0]) * dx + (Y[i] - B.Coords[1]) * dy) / len2;
      // lo starts at 0 and hi at 1, so the range can grow but never cuts into the gradient itself
      // when only part of it is visible.
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
    // The extra 0.01 puts the end of the range just beyond the furthest corner, since nothing is
    // painted past it under CAIRO_EXTEND_NONE.
    if (B.ExtendStart) From = std::max(lo - 0.01, -kGradientReach);
    if (B.ExtendEnd) To = std::min(hi + 0.01, 1 + kGradientReach);
    return;
  }
  if (B.ExtendEnd) {
    // Tries 2, 4, 8 and so on until RadialDone is satisfied or the reach limit is hit.
    // Overshooting costs only gradient resolution.
    for (To = 2; To < 1 + kGradientReach && !RadialDone(B, To, X, Y);) To = std::min(To * 2, 1 + kGradientReach);
  }
  if (B.ExtendStart) {
    // Circles shrinking towards the start end where their radius reaches zero.
    const double dr = B.Coords[5] - B.Coords[2];
    // The parameter at which the radius becomes zero. Radii 10 and 30 give dr = 20 and zero =
    // -0.5. When the radius does not shrink towards the start, only the reach limit applies.
    const double zero = dr > 0 ? -B.Coords[2] / dr : -kGradientReach;
    for (From = -1; From > -kGradientReach && From > zero && !RadialDone(B, From, X, Y);) From *= 2;
    // Doubling can step past the zero radius, so the result is pulled back. With zero = -0.5 the
    // loop stops at once at -1 and From becomes -0.5.
    From = std::max({From, zero, -kGradientReach});
  }
}

}  // namespace

// Sets the brush as cairo's source; false when it paints nothing (a gradient of no length).
bool SetBrushSource(cairo_t* Cr, const GpBrush& B) {
  if (B.Kind == GpBrush::Solid) {
    SetSource(Cr, B.Color);
    return true;
  }
  double inverse[6];
  // A cairo pattern matrix maps user space to pattern space, the opposite direction to the brush's
  // transform, hence the inverse. A transform that cannot be inverted paints nothing.
  if (!Invert(B.Transform, inverse)) return false;
  cairo_pattern_t* p = nullptr;
  const double* c = B.Coords;
  if (B.Kind == GpBrush::Texture) {
    if (!B.Surface) return false;
    // The pattern takes its own reference to the surface, so the brush's reference is untouched
    // when the pattern is destroyed below.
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
    // A radial gradient whose radii are both zero has no area, just as an axial one with equal
    // ends has no direction.
    if (axial ? (c[0] == c[2] && c[1] == c[3]) : (c[2] <= 0 && c[5] <= 0)) return false;
    double from = 0, to = 1;
    // Cairo has one extend mode for both ends. When both ends agree, PAD or NONE on [0, 1] is
    // enough. When they differ, the pattern uses NONE and the padded end is imitated by
    // lengthening the range beyond the visible area.
    if (B.ExtendStart != B.ExtendEnd) ShadingRange(Cr, B, inverse, from, to);
    // Coordinate i of the start point or circle, moved to parameter t. Its partner at the other
    // end is 2 places on for axial (x, y) and 3 places on for radial (x, y, radius).
    auto at = [&](int i, double t) { return c[i] + t * (c[i + (axial ? 2 : 3)] - c[i]); };
    if (axial)
      p = cairo_pattern_create_linear(at(0, from), at(1, from), at(0, to), at(1, to));
    else
      p = cairo_pattern_create_radial(at(0, from), at(1, from), std::max(at(2, from), 0.0), at(0, to), at(1, to),
                                      std::max(at(2, to), 0.0));
    // Uses the same range as the geometry above; the two must match or the colours would shift
    // along the gradient.
    AddStops(p, B, from, to);
    cairo_pattern_set_extend(p, B.ExtendStart && B.ExtendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  }
  cairo_matrix_t m;
  // Cairo's argument order xx, yx, xy, yy, x0, y0 is the same as M11, M12, M21, M22, Dx, Dy, so
  // the six values pass straight through.
  cairo_matrix_init(&m, inverse[0], inverse[1], inverse[2], inverse[3], inverse[4], inverse[5]);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(Cr, p);
  // Errors from adding stops or setting the matrix stay in the pattern, so one reading here covers
  // them. It must come before the destroy, which gives up this function's reference.
  const cairo_status_t status = cairo_pattern_status(p);
  cairo_pattern_destroy(p);
  Check(status);
  return status == CAIRO_STATUS_SUCCESS;
}

// ------------------------------------------------------------------ brushes and pens

GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  // Held by a unique_ptr until it is complete, then released to the caller, who frees it with
  // GdipDeleteBrush. The other create functions follow the same pattern, so their early returns
  // leak nothing.
  auto b = std::make_unique<GpBrush>();
  b->Color = Color;
  *Brush = b.release();
  return Ok;
}

namespace {

bool FinitePoint(const GpPointF* P) { return P && std::isfinite(P->X) && std::isfinite(P->Y); }

// Stops at positions rising from 0 to 1; false for anything else.
bool ReadStops(GpBrush& B, const ARGB* Colors, const REAL* Positions, INT Count) {
  // Count is tested before Positions is indexed. The end positions must be exactly 0 and 1, and a
  // NaN there also fails.
  if (!Colors || !Positions || Count < 2 || Positions[0] != 0 || Positions[Count - 1] != 1) return false;
  // Written as a negated >= so that NaN is refused. Equal neighbours are allowed: 0, 0.5, 0.5, 1
  // gives a sharp colour change in the middle.
  for (INT i = 1; i < Count; ++i)
    if (!(Positions[i] >= Positions[i - 1])) return false;
  // The brush is changed only after every check, so a refused call leaves its previous stops in
  // place.
  B.Colors.assign(Colors, Colors + Count);
  B.Positions.assign(Positions, Positions + Count);
  return true;
}

// Kind only separates textures from gradients: Line stands for line, axial and radial brushes
// alike. Solid brushes are refused. The matrix replaces the old transform rather than combining
// with it.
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
  // The result is written back into one of the inputs, so Multiply has to cope with that. For a
  // scale by 2 and a texture moved by 10, x = 3 goes to 3 * 2 + 10 = 16 when prepended and (3 +
  // 10) * 2 = 26 when appended.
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
  // WrapModeClamp is refused here, although textures accept it.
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
  // A gradient also keeps its first colour as a plain one, which GdipCreatePen2 passes on to the
  // pen.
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
    // Bounded as well as finite, because ShadingRange and SetBrushSource multiply these values by
    // parameters as large as kGradientReach.
    if (!std::isfinite(Coords[i]) || std::fabs(Coords[i]) > kCoordinateLimit) return InvalidParameter;
    b->Coords[i] = Coords[i];
  }
  if (Kind == 2 && (Coords[2] < 0 || Coords[5] < 0)) return InvalidParameter;
  b->ExtendStart = ExtendStart != 0;
  b->ExtendEnd = ExtendEnd != 0;
  // Must come before Colors[0] is read below, since this is what refuses a null Colors.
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
  // Phrased as a negated condition so that a NaN in any argument fails it.
  if (!(X >= 0 && Y >= 0 && Width > 0 && Height > 0 && X + Width <= bmp.Width() && Y + Height <= bmp.Height()))
    return InvalidParameter;
  // The rectangle is cut down to whole pixels but keeps at least one each way: X = 2.7 with Width
  // = 0.5 gives x = 2, w = 1.
  const int32_t x = int32_t(X), y = int32_t(Y), w = std::max(int32_t(Width), 1), h = std::max(int32_t(Height), 1);
  const bool whole = x == 0 && y == 0 && w == bmp.Width() && h == bmp.Height();
  // Pixels are borrowed only for the whole image and only when the brush will not alter them. A
  // null result is not an error: it falls through to the copies below.
  cairo_surface_t* surface = whole && !Own ? LendPixels(*f) : nullptr;
  if (!surface && f->Premultiplied) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Check(cairo_surface_status(surface));
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards.
    // Rows are copied one at a time because the two strides may differ.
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
  // The surface is shared by copies of the brush, including the one inside a pen from
  // GdipCreatePen2, and is destroyed with the last of them.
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
  // Any Alpha below 1 asks for an own copy, because the scaling below would otherwise change the
  // image's pixels too.
  if (GpStatus s = CreateTexture(Image, Wrap, X, Y, Width, Height, Alpha < 1, Brush)) return s;
  // Has to return before the pixel loop: at full opacity the surface may be the image's own
  // pixels.
  if (Alpha >= 1) return Ok;
  // The texture is the brush's own premultiplied copy: scaling every channel scales the opacity.
  cairo_surface_t* surface = (*Brush)->Surface.get();
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // Fixed point with 256 as one. Alpha = 0.5 gives 128, and a channel of 200 becomes (200 * 128)
  // >> 8 = 100. The product is at most 255 * 256, so it cannot overflow.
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
  // Tested before the matrix, so that a call before startup answers GdiplusNotInitialized even
  // when the matrix is bad. The check inside CombineTexture would come too late for that.
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (!MatrixValues(Matrix, m)) return InvalidParameter;
  return CombineTexture(Brush, m, Order);
}

GpStatus GdipScaleTextureTransform(GpTexture* Brush, REAL Sx, REAL Sy, GpMatrixOrder Order) {
  // Sx and Sy are not checked here; CombineTexture refuses non-finite values before touching the
  // brush.
  const double m[6] = {Sx, 0, 0, Sy, 0, 0};
  return CombineTexture(Brush, m, Order);
}

// Pens made from this brush hold their own copy, so they remain usable after it is deleted.
GpStatus GdipDeleteBrush(GpBrush* Brush) {
  if (GpStatus s = Guard(Brush)) return s;
  delete Brush;
  return Ok;
}

GpStatus GdipCreatePen1(ARGB Color, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (GpStatus s = Guard(Pen)) return s;
  if (!std::isfinite(Width) || Width < 0) return InvalidParameter;
  // Other units are reported as NotImplemented rather than being treated as pixels.
  if (Unit != UnitPixel && Unit != UnitWorld) return NotImplemented;
  auto p = std::make_unique<GpPen>();
  p->Color = Color;
  p->Width = std::min(Width, REAL(kCoordinateLimit));
  *Pen = p.release();
  return Ok;
}

GpStatus GdipCreatePen2(GpBrush* Brush, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (GpStatus s = Guard(Pen)) return s;
  // Tested before GdipCreatePen1 runs, as its colour argument already reads from the brush.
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
  // Zero-length dashes are refused along with negative and non-finite ones. The whole array is
  // checked before the assignment, so a refused call keeps the old dashes.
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
  // NaN has to be caught here, since std::clamp would let it through. Finite limits are then
  // forced into range, so 0.5 is stored as 1.
  if (!std::isfinite(Limit)) return InvalidParameter;
  Pen->MiterLimit = std::clamp(Limit, REAL(1), REAL(1e6));
  return Ok;
}

// Stored apart from the start and end caps, so setting one does not alter the others.
GpStatus GdipSetPenDashCap197819(GpPen* Pen, GpDashCap Cap) {
  if (GpStatus s = Guard(Pen)) return s;
  Pen->DashCap = Cap;
  return Ok;
}

}  // namespace platform::gdiplus
