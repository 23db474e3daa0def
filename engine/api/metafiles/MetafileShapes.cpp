// The metafile player's lines, curves, polygons, rectangles, ellipses and arcs.
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/api/metafiles/Metafile.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

struct TMetaPoint {
  double X, Y;
};

// The record's points after its bounds and count: two 32-bit or two 16-bit values each.
std::vector<TMetaPoint> ReadPoints(const TEmfRecord& R, size_t Offset, uint32_t Count, bool Short) {
  // Checked before the reserve, so a damaged count cannot ask for gigabytes. A short point takes 4
  // bytes with y at +2, a long one 8 bytes with y at +4.
  NeedItems(R, Offset, Count, Short ? 4 : 8);
  std::vector<TMetaPoint> p;
  p.reserve(Count);
  for (uint32_t k = 0; k < Count; ++k) {
    if (Short)
      p.push_back({double(I16(R, Offset + 4 * size_t(k))), double(I16(R, Offset + 4 * size_t(k) + 2))});
    else
      p.push_back({double(I32(R, Offset + 8 * size_t(k))), double(I32(R, Offset + 8 * size_t(k) + 4))});
  }
  return p;
}

// The points of a record that counts them at offset 24, the points after it; none for a count
// that is not positive.
std::vector<TMetaPoint> ReadCountedPoints(const TEmfRecord& R, bool Short) {
  // Read as signed, so a count with its top bit set is negative and yields no points.
  const int32_t count = I32(R, 24);
  if (count <= 0) return {};
  return ReadPoints(R, 28, uint32_t(count), Short);
}

// Form coordinates of logical points under a player's mapping.
struct TFormMapping {
  // A reference, not a copy: points are mapped with the player's mapping at the time of the call.
  // Both coordinates go into each result because a world transform may rotate or shear.
  const TPDFMetafile& Player;
  double X(const TMetaPoint& P) const { return Player.MapX(P.X, P.Y); }
  double Y(const TMetaPoint& P) const { return Player.MapY(P.X, P.Y); }
};

// Returns degrees clockwise from the top, for form coordinates where y runs upwards. From the
// centre (0, 0), the point (1, 1) gives atan(-1) = -45 plus 90, so 45; the point (-1, 1) gives 45
// plus 270, so 315.
double AngleOfPoint(double CX, double CY, double PX, double PY) {
  const double dy = CY - PY;
  double dx = PX - CX;
  // Avoids a division by zero for a point straight above or below the centre; the angle comes out
  // a tiny fraction of a degree off 0 or 180 unless the point is very near.
  if (dx == 0) dx = 0.01;
  return std::atan(dy / dx) * 180.0 / std::numbers::pi + (PX >= CX ? 90.0 : 270.0);
}

}  // namespace

// Fill mode 1 is GDI's alternate mode, which matches the even-odd rule; other values use the
// painter's ordinary fill.
void TPDFMetafile::PaintFigure() {
  if (PolyFillMode == 1)
    Painter->PaintPathEvenOdd(FillEnabled, StrokeEnabled);
  else
    Painter->PaintPath(FillEnabled, StrokeEnabled);
}

// The position is kept twice: in form coordinates for lines and curves that continue from it, and
// in logical units for text aligned to the current position. Both must be set together.
void TPDFMetafile::MoveCurrentPosition(double X, double Y) {
  CurrentX = MapX(X, Y);
  CurrentY = MapY(X, Y);
  CurrentLogicalX = int32_t(X);
  CurrentLogicalY = int32_t(Y);
}

// Inside a path, moves and lines extend the painter's path and leave the player's current position
// alone. Outside one, a line is drawn at once from that position.
void TPDFMetafile::PlayMoveOrLine(const TEmfRecord& R) {
  const double x = I32(R, 8), y = I32(R, 12);
  if (R.Type == gdi::EMR_MOVETOEX) {
    if (PathMode)
      Painter->StartSubpath(MapX(x, y), MapY(x, y));
    else
      MoveCurrentPosition(x, y);
    return;
  }
  if (PathMode) {
    Painter->LineTo(MapX(x, y), MapY(x, y));
    return;
  }
  if (StrokeEnabled) Painter->DrawLine(CurrentX, CurrentY, MapX(x, y), MapY(x, y));
  // The position moves even when no pen is selected and nothing was drawn.
  MoveCurrentPosition(x, y);
}

// The plain records use p[0] as the start and the rest in threes, so 7 points give two curves. The
// To records start from where the drawing stands and use all their points in threes, so 6 points
// give two curves.
void TPDFMetafile::PlayPolyBezier(const TEmfRecord& R, bool Short) {
  using namespace platform::gdi;
  const std::vector<TMetaPoint> p = ReadCountedPoints(R, Short);
  if (p.empty()) return;
  const TFormMapping form{*this};
  const bool to = R.Type == EMR_POLYBEZIERTO || R.Type == EMR_POLYBEZIERTO16;
  size_t first = 0;
  if (!to) {
    if (PathMode)
      Painter->StartSubpath(form.X(p[0]), form.Y(p[0]));
    else
      Painter->MoveTo(form.X(p[0]), form.Y(p[0]));
    first = 1;
  } else if (!PathMode) {
    Painter->MoveTo(CurrentX, CurrentY);
  }
  // Points left over after the last full group of three are dropped: with 6 points and first = 1,
  // one curve uses points 1 to 3, and points 4 and 5 are not drawn.
  for (size_t k = first; k + 2 < p.size(); k += 3)
    Painter->CurveTo(form.X(p[k]), form.Y(p[k]), form.X(p[k + 1]), form.Y(p[k + 1]), form.X(p[k + 2]),
                     form.Y(p[k + 2]));
  // An open figure is drawn with the pen only, whatever brush is selected.
  if (!PathMode) Painter->PaintPath(false, StrokeEnabled);
  if (to) MoveCurrentPosition(p.back().X, p.back().Y);
}

// Handles polygons, polylines and polylines from the current position. In path mode, the first
// branch just adds points, and a later path record does the painting; the other two branches build
// a figure and paint it at once.
void TPDFMetafile::PlayPolyline(const TEmfRecord& R, bool Short) {
  using namespace platform::gdi;
  const std::vector<TMetaPoint> p = ReadCountedPoints(R, Short);
  if (p.empty()) return;
  const TFormMapping form{*this};
  const bool polygon = R.Type == EMR_POLYGON || R.Type == EMR_POLYGON16;
  const bool lineTo = R.Type == EMR_POLYLINETO || R.Type == EMR_POLYLINETO16;
  // A 16-bit polyline met while no figure is open goes to the last branch, which starts a figure
  // of its own.
  if (PathMode && !(R.Type == EMR_POLYLINE16 && !FigureOpen)) {
    if (R.Type == EMR_POLYGON) {
      // With no figure open, the first pass moves to p[0] and the later ones draw lines, so three
      // points give one move and two lines. With a figure already open, all three become lines
      // that continue it.
      for (const TMetaPoint& q : p) {
        if (FigureOpen) {
          Painter->LineTo(form.X(q), form.Y(q));
        } else {
          Painter->MoveTo(form.X(p[0]), form.Y(p[0]));
          FigureOpen = true;
        }
      }
    } else {
      // FigureOpen stays set after this record, so the next one continues the same path.
      if (R.Type == EMR_POLYGON16 && !FigureOpen) {
        Painter->MoveTo(form.X(p[0]), form.Y(p[0]));
        FigureOpen = true;
      }
      for (const TMetaPoint& q : p) Painter->LineTo(form.X(q), form.Y(q));
    }
  } else if (lineTo) {
    // From the current position through the points, open, with the pen only.
    Painter->MoveTo(CurrentX, CurrentY);
    for (const TMetaPoint& q : p) Painter->LineTo(form.X(q), form.Y(q));
    Painter->PaintPath(false, StrokeEnabled);
  } else {
    Painter->MoveTo(form.X(p[0]), form.Y(p[0]));
    for (size_t k = 1; k < p.size(); ++k) Painter->LineTo(form.X(p[k]), form.Y(p[k]));
    if (polygon) {
      // Closing before painting gives the pen the edge from the last point back to the first.
      Painter->ClosePath();
      PaintFigure();
    } else {
      Painter->PaintPath(false, StrokeEnabled);  // a polyline is never filled
    }
  }
  if (lineTo) MoveCurrentPosition(p.back().X, p.back().Y);
}

// The record holds an array of point counts at offset 32 and then the points of all figures in one
// run. Polygons are gathered into one path and painted together, so overlapping ones can cut holes
// under the even-odd rule. Polylines are drawn segment by segment.
void TPDFMetafile::PlayPolyPoly(const TEmfRecord& R, bool Short) {
  using namespace platform::gdi;
  const uint32_t polys = U32(R, 24), total = U32(R, 28);
  NeedItems(R, 32, polys, 4);
  const size_t pointsAt = 32 + 4 * size_t(polys);
  // The sum is 64 bits wide so that large counts cannot wrap round and slip under total. Together
  // with the check below, it keeps p[at + j] inside the points. For counts 3 and 4, the points
  // start at offset 40 and the second figure at index 3.
  uint64_t sum = 0;
  for (uint32_t k = 0; k < polys; ++k) sum += U32(R, 32 + 4 * size_t(k));
  if (sum > total) throw EMetafileRecordDamaged("the polygon counts pass the point count");
  const std::vector<TMetaPoint> p = ReadPoints(R, pointsAt, total, Short);
  const TFormMapping form{*this};
  const bool polygon = R.Type == EMR_POLYPOLYGON || R.Type == EMR_POLYPOLYGON16;
  if (polygon && polys < 1) return;
  if (polygon) FigureOpen = false;
  size_t at = 0;
  for (uint32_t k = 0; k < polys; ++k) {
    const uint32_t n = U32(R, 32 + 4 * size_t(k));
    if (polygon) {
      if (n == 0) continue;  // an empty polygon adds nothing
      // FigureOpen tells the first polygon that has points from those that follow it in the same
      // path.
      if (FigureOpen) {
        Painter->StartSubpath(form.X(p[at]), form.Y(p[at]));
      } else {
        Painter->MoveTo(form.X(p[at]), form.Y(p[at]));
        FigureOpen = true;
      }
      for (uint32_t j = 0; j < n; ++j) Painter->LineTo(form.X(p[at + j]), form.Y(p[at + j]));
    } else {
      // Written as j + 1 < n because n - 1 would wrap to a huge value for an empty line. A single
      // point draws nothing.
      for (uint32_t j = 0; j + 1 < n; ++j)
        Painter->DrawLine(form.X(p[at + j]), form.Y(p[at + j]), form.X(p[at + j + 1]), form.Y(p[at + j + 1]));
    }
    at += n;
  }
  if (polygon) {
    // False when all the polygons were empty, and then there is no path to close or paint.
    if (FigureOpen) {
      Painter->ClosePath();
      PaintFigure();
    }
    PathMode = false;
    FigureOpen = false;
  }
}

// The points are followed by one type byte for each. The values are GDI's: 2 is a line, 4 a curve
// point and 6 a move, and the low bit added to one of them closes the figure after it.
void TPDFMetafile::PlayPolyDraw(const TEmfRecord& R, bool Short) {
  const std::vector<TMetaPoint> p = ReadCountedPoints(R, Short);
  if (p.empty()) return;
  const TFormMapping form{*this};
  const int32_t count = int32_t(p.size());
  // Five short points end at 28 + 20 = 48, five long ones at 28 + 40 = 68, and the type bytes
  // begin there.
  const size_t typesAt = 28 + size_t(count) * (Short ? 4 : 8);
  NeedItems(R, typesAt, uint32_t(count), 1);
  std::vector<TMetaPoint> pending;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t t = U8(R, typesAt + size_t(k));
    const TMetaPoint& q = p[size_t(k)];
    switch (t) {
      case 1:
        Painter->ClosePath();
        break;
      case 2:
      case 3:
        Painter->LineTo(form.X(q), form.Y(q));
        if (t == 3) Painter->ClosePath();
        break;
      case 4:
      case 5:
        // A curve needs three points, so they are collected until the third arrives; an unfinished
        // group at the end of the record is dropped.
        pending.push_back(q);
        if (pending.size() == 3) {
          Painter->CurveTo(form.X(pending[0]), form.Y(pending[0]), form.X(pending[1]), form.Y(pending[1]),
                           form.X(pending[2]), form.Y(pending[2]));
          pending.clear();
        }
        if (t == 5) Painter->ClosePath();
        break;
      case 6:
      case 7:
        if (PathMode)
          Painter->StartSubpath(form.X(q), form.Y(q));
        else
          Painter->MoveTo(form.X(q), form.Y(q));
        if (t == 7) Painter->ClosePath();
        break;
      default:
        break;
    }
  }
  // Inside a path, the painting is left to the record that ends or uses the path.
  if (!PathMode) Painter->PaintPath(false, StrokeEnabled);
}

void TPDFMetafile::PlayBox(const TEmfRecord& R) {
  using namespace platform::gdi;
  const double l = I32(R, 8), t = I32(R, 12), r = I32(R, 16), b = I32(R, 20);
  const double w = r - l, h = b - t;
  if (R.Type == EMR_ELLIPSE) {
    // The painter takes an ellipse by its centre, unlike the rectangles below, which are placed by
    // their left and top corner.
    const double cx = l + w / 2, cy = t + h / 2;
    Painter->DrawEllipse(FillEnabled, StrokeEnabled, MapX(cx, cy), MapY(cx, cy), ScaleWidth(w), ScaleHeight(h));
    return;
  }
  if (!FillEnabled && !StrokeEnabled) return;
  if (R.Type == EMR_RECTANGLE) {
    Painter->DrawRectangle(FillEnabled, StrokeEnabled, MapX(l, t), MapY(l, t), ScaleWidth(w), ScaleHeight(h));
  } else {
    // The record gives the full width and height of the corner ellipse, and the painter wants
    // radii. Halves are rounded to even in the usual rounding mode: 25 gives 12 and 27 gives 14.
    const double rx = std::nearbyint(I32(R, 24) / 2.0), ry = std::nearbyint(I32(R, 28) / 2.0);
    Painter->DrawRoundedRectangleXY(FillEnabled, StrokeEnabled, MapX(l, t), MapY(l, t), ScaleWidth(w), ScaleHeight(h),
                                    ScaleWidth(rx), ScaleHeight(ry));
  }
}

void TPDFMetafile::PlayArc(const TEmfRecord& R) {
  using namespace platform::gdi;
  // 64-bit values keep r - l and b - t from overflowing. The centre is halved in whole logical
  // units, so edges 0 and 5 give 2.
  const int64_t l = I32(R, 8), t = I32(R, 12), r = I32(R, 16), b = I32(R, 20);
  const double cxl = double(l + (r - l) / 2), cyl = double(t + (b - t) / 2);
  const double cx = MapX(cxl, cyl), cy = MapY(cxl, cyl);
  const double w = ScaleWidth(double(r - l)), h = ScaleHeight(double(b - t));
  // These points just give the directions of two rays from the centre; they need not lie on the
  // ellipse.
  const double sx = I32(R, 24), sy = I32(R, 28), ex = I32(R, 32), ey = I32(R, 36);
  // Measured after mapping, so a flipped or rotated picture gets the angles as they appear on the
  // form.
  const double a1 = AngleOfPoint(cx, cy, MapX(sx, sy), MapY(sx, sy)),
               a2 = AngleOfPoint(cx, cy, MapX(ex, ey), MapY(ex, ey));
  // Direction 1 is counterclockwise while the painter's angles run clockwise, so the ends are
  // swapped to cover the same stretch.
  const double start = ArcDirection == 1 ? a2 : a1, end = ArcDirection == 1 ? a1 : a2;
  // Chords and pies are closed shapes the brush fills; arcs are lines.
  const bool closed = R.Type == EMR_PIE || R.Type == EMR_CHORD;
  Painter->DrawEllipticalArc(cx, cy, w, h, start, end, R.Type == EMR_PIE, closed && FillEnabled, StrokeEnabled,
                             R.Type == EMR_CHORD);
  if (R.Type == EMR_ARCTO) MoveCurrentPosition(ex, ey);
}

void TPDFMetafile::PlayAngleArc(const TEmfRecord& R) {
  const double x = I32(R, 8), y = I32(R, 12);
  const double radius = U32(R, 16);
  const double startAngle = F32(R, 20), sweep = F32(R, 24);
  // The record counts degrees counterclockwise from the x axis; the painter clockwise from the top.
  const auto painterAngle = [](double A) { return 90.0 - A; };
  // Start 0 and sweep 90 give s = 90 and e = 0. For direction 1 the arc is then drawn from 0 to
  // 90, the quarter between the top and the right.
  const double s = painterAngle(startAngle), e = painterAngle(startAngle + sweep);
  const double start = ArcDirection == 1 ? e : s, end = ArcDirection == 1 ? s : e;
  Painter->DrawArc(MapX(x, y), MapY(x, y), ScaleWidth(radius), start, end, false, false, StrokeEnabled, false);
}

void TPDFMetafile::PlayShape(const TEmfRecord& R) {
  using namespace platform::gdi;
  // Relies on the 16-bit record types forming one unbroken range of numbers.
  const bool isShort = R.Type >= EMR_POLYBEZIER16 && R.Type <= EMR_POLYDRAW16;
  switch (R.Type) {
    case EMR_MOVETOEX:
    case EMR_LINETO:
      PlayMoveOrLine(R);
      break;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16:
      PlayPolyBezier(R, isShort);
      break;
    case EMR_POLYGON:
    case EMR_POLYGON16:
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
      PlayPolyline(R, isShort);
      break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16:
      PlayPolyPoly(R, isShort);
      break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
      PlayPolyDraw(R, isShort);
      break;
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ELLIPSE:
      PlayBox(R);
      break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO:
      PlayArc(R);
      break;
    case EMR_ANGLEARC:
      PlayAngleArc(R);
      break;
    default:
      break;
  }
}

}  // namespace engine
