// The metafile player's lines, curves, polygons, rectangles, ellipses and arcs.
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/api/Metafile.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

// A point in the record's logical units. MapX and MapY each take both coordinates, so a point is
// mapped as a pair.
struct TMetaPoint {
  double X, Y;
};

// The record's points after its bounds and count: two 32-bit or two 16-bit values each.
std::vector<TMetaPoint> ReadPoints(const TEmfRecord& R, size_t Offset, uint32_t Count, bool Short) {
  // The item size must match the stride of the reads below: 4 bytes for two 16-bit values, 8 for
  // two 32-bit ones.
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

// The direction from the centre to a point in mapped coordinates, as degrees clockwise from the
// top with Y upwards. The arctangent covers only half a turn, so the side of the centre picks the
// base: from (0, 0), the point (10, -10) gives 45 + 90 = 135 and (-10, -10) gives -45 + 270 = 225.
double AngleOfPoint(double CX, double CY, double PX, double PY) {
  const double dy = CY - PY;
  double dx = PX - CX;
  // Avoids a division by zero for a point straight above or below; the result is then a small
  // fraction of a degree off 0 or 180.
  if (dx == 0) dx = 0.01;
  return std::atan(dy / dx) * 180.0 / std::numbers::pi + (PX >= CX ? 90.0 : 270.0);
}

}  // namespace

void TPDFMetafile::PaintFigure() {
  // Mode 1 is GDI's ALTERNATE, which is the even-odd rule.
  if (PolyFillMode == 1)
    Painter->PaintPathEvenOdd(FillEnabled, StrokeEnabled);
  else
    Painter->PaintPath(FillEnabled, StrokeEnabled);
}

// Plays one drawing record. Outside path mode a record paints itself at once; in path mode most
// only add to the painter's path. The current position is kept twice, mapped for drawing and in
// logical units, and both pairs must change together.
void TPDFMetafile::PlayShape(const TEmfRecord& R) {
  using namespace platform::gdi;
  const auto mx = [this](const TMetaPoint& P) { return MapX(P.X, P.Y); };
  const auto my = [this](const TMetaPoint& P) { return MapY(P.X, P.Y); };
  // Relies on the 16-bit record types being numbered in one unbroken run from EMR_POLYBEZIER16 to
  // EMR_POLYDRAW16.
  const bool isShort = R.Type >= EMR_POLYBEZIER16 && R.Type <= EMR_POLYDRAW16;
  switch (R.Type) {
    case EMR_MOVETOEX: {
      const TMetaPoint p{double(I32(R, 8)), double(I32(R, 12))};
      if (PathMode) {
        Painter->StartSubpath(mx(p), my(p));
      } else {
        CurrentX = mx(p);
        CurrentY = my(p);
        CurrentLogicalX = I32(R, 8);
        CurrentLogicalY = I32(R, 12);
      }
      break;
    }
    case EMR_LINETO: {
      const TMetaPoint p{double(I32(R, 8)), double(I32(R, 12))};
      if (PathMode) {
        Painter->LineTo(mx(p), my(p));
      } else {
        // With the pen off nothing is drawn, but the current position still moves.
        if (StrokeEnabled) Painter->DrawLine(CurrentX, CurrentY, mx(p), my(p));
        CurrentX = mx(p);
        CurrentY = my(p);
        CurrentLogicalX = I32(R, 8);
        CurrentLogicalY = I32(R, 12);
      }
      break;
    }
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: {
      const int32_t count = I32(R, 24);
      // The count is read as signed, so huge values land here as negatives. Past this line p holds
      // at least one point, which p[0] and p.back() need.
      if (count <= 0) break;
      const std::vector<TMetaPoint> p = ReadPoints(R, 28, uint32_t(count), isShort);
      const bool to = R.Type == EMR_POLYBEZIERTO || R.Type == EMR_POLYBEZIERTO16;
      size_t first = 0;
      // The plain form brings its own start point; the "to" form starts from the current position
      // and uses all its points for curves.
      if (!to) {
        if (PathMode)
          Painter->StartSubpath(mx(p[0]), my(p[0]));
        else
          Painter->MoveTo(mx(p[0]), my(p[0]));
        first = 1;
      } else if (!PathMode) {
        Painter->MoveTo(CurrentX, CurrentY);
      }
      // Each curve takes two control points and an end point. Seven points in the plain form give
      // curves at k = 1 and k = 4; an eighth would be left over and ignored.
      for (size_t k = first; k + 2 < p.size(); k += 3)
        Painter->CurveTo(mx(p[k]), my(p[k]), mx(p[k + 1]), my(p[k + 1]), mx(p[k + 2]), my(p[k + 2]));
      // An open figure is drawn with the pen only, whatever brush is selected.
      if (!PathMode) Painter->PaintPath(false, StrokeEnabled);
      if (to) {
        CurrentX = mx(p.back());
        CurrentY = my(p.back());
        CurrentLogicalX = int32_t(p.back().X);
        CurrentLogicalY = int32_t(p.back().Y);
      }
      break;
    }
    case EMR_POLYGON:
    case EMR_POLYGON16:
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: {
      const int32_t count = I32(R, 24);
      if (count <= 0) break;
      const std::vector<TMetaPoint> p = ReadPoints(R, 28, uint32_t(count), isShort);
      const bool polygon = R.Type == EMR_POLYGON || R.Type == EMR_POLYGON16;
      const bool lineTo = R.Type == EMR_POLYLINETO || R.Type == EMR_POLYLINETO16;
      if (PathMode && !(R.Type == EMR_POLYLINE16 && !FigureOpen)) {
        if (R.Type == EMR_POLYGON) {
          // If no figure is open, the first pass only moves to p[0] and opens one, and the later
          // points become lines. If one is open, p[0] too is joined to it by a line.
          for (const TMetaPoint& q : p) {
            if (FigureOpen) {
              Painter->LineTo(mx(q), my(q));
            } else {
              Painter->MoveTo(mx(p[0]), my(p[0]));
              FigureOpen = true;
            }
          }
        } else {
          if (R.Type == EMR_POLYGON16 && !FigureOpen) {
            Painter->MoveTo(mx(p[0]), my(p[0]));
            FigureOpen = true;
          }
          for (const TMetaPoint& q : p) Painter->LineTo(mx(q), my(q));
        }
      } else if (lineTo) {
        // From the current position through the points, open, with the pen only.
        Painter->MoveTo(CurrentX, CurrentY);
        for (const TMetaPoint& q : p) Painter->LineTo(mx(q), my(q));
        Painter->PaintPath(false, StrokeEnabled);
      } else {
        Painter->MoveTo(mx(p[0]), my(p[0]));
        for (size_t k = 1; k < p.size(); ++k) Painter->LineTo(mx(p[k]), my(p[k]));
        if (polygon) {
          // The record does not repeat the first point, so closing the path supplies the last
          // edge.
          Painter->ClosePath();
          PaintFigure();
        } else {
          Painter->PaintPath(false, StrokeEnabled);  // a polyline is never filled
        }
      }
      // Only the "to" forms move the current position; polygons and plain polylines leave it
      // alone.
      if (lineTo) {
        CurrentX = mx(p.back());
        CurrentY = my(p.back());
        CurrentLogicalX = int32_t(p.back().X);
        CurrentLogicalY = int32_t(p.back().Y);
      }
      break;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16: {
      const uint32_t polys = U32(R, 24), total = U32(R, 28);
      NeedItems(R, 32, polys, 4);
      // The points follow the table of per-polygon counts: with 3 polygons they start at 32 + 12 =
      // 44.
      const size_t pointsAt = 32 + 4 * size_t(polys);
      // The sum is 64 bits wide so that large 32-bit counts cannot wrap round and pass the check
      // below. That check keeps every p[at + j] inside the points read.
      uint64_t sum = 0;
      for (uint32_t k = 0; k < polys; ++k) sum += U32(R, 32 + 4 * size_t(k));
      if (sum > total) throw EMetafileRecordDamaged("the polygon counts pass the point count");
      const std::vector<TMetaPoint> p = ReadPoints(R, pointsAt, total, isShort);
      const bool polygon = R.Type == EMR_POLYPOLYGON || R.Type == EMR_POLYPOLYGON16;
      if (polygon && polys < 1) break;
      // Makes the first polygon that has points start a new path, while the later ones become
      // subpaths of it.
      if (polygon) FigureOpen = false;
      size_t at = 0;
      for (uint32_t k = 0; k < polys; ++k) {
        const uint32_t n = U32(R, 32 + 4 * size_t(k));
        if (polygon) {
          if (n == 0) continue;  // an empty polygon adds nothing
          if (FigureOpen) {
            Painter->StartSubpath(mx(p[at]), my(p[at]));
          } else {
            Painter->MoveTo(mx(p[at]), my(p[at]));
            FigureOpen = true;
          }
          for (uint32_t j = 0; j < n; ++j) Painter->LineTo(mx(p[at + j]), my(p[at + j]));
        } else {
          // Written as j + 1 < n because n is unsigned: n - 1 would wrap for an empty polyline.
          for (uint32_t j = 0; j + 1 < n; ++j)
            Painter->DrawLine(mx(p[at + j]), my(p[at + j]), mx(p[at + j + 1]), my(p[at + j + 1]));
        }
        at += n;
      }
      if (polygon) {
        // Still false when every polygon was empty, and then there is nothing to paint. Otherwise
        // all of them are painted in one go, so the fill mode decides how overlaps and holes come
        // out.
        if (FigureOpen) {
          Painter->ClosePath();
          PaintFigure();
        }
        PathMode = false;
        FigureOpen = false;
      }
      break;
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
      const int32_t count = I32(R, 24);
      if (count <= 0) break;
      const std::vector<TMetaPoint> p = ReadPoints(R, 28, uint32_t(count), isShort);
      // One type byte per point follows the point array: 5 points of 16 bits put the types at 28 +
      // 20 = 48.
      const size_t typesAt = 28 + size_t(count) * (isShort ? 4 : 8);
      NeedItems(R, typesAt, uint32_t(count), 1);
      // Collects Bézier points until three make a curve; an incomplete group at the end of the
      // record is dropped.
      std::vector<TMetaPoint> pending;
      for (int32_t k = 0; k < count; ++k) {
        const uint8_t t = U8(R, typesAt + size_t(k));
        const TMetaPoint& q = p[size_t(k)];
        // The values are GDI's point types: 2 line, 4 Bézier, 6 move, and 1 added to any of them
        // closes the figure after that point.
        switch (t) {
          case 1:
            Painter->ClosePath();
            break;
          case 2:
          case 3:
            Painter->LineTo(mx(q), my(q));
            if (t == 3) Painter->ClosePath();
            break;
          case 4:
          case 5:
            pending.push_back(q);
            if (pending.size() == 3) {
              Painter->CurveTo(mx(pending[0]), my(pending[0]), mx(pending[1]), my(pending[1]), mx(pending[2]),
                               my(pending[2]));
              pending.clear();
            }
            if (t == 5) Painter->ClosePath();
            break;
          case 6:
          case 7:
            if (PathMode)
              Painter->StartSubpath(mx(q), my(q));
            else
              Painter->MoveTo(mx(q), my(q));
            if (t == 7) Painter->ClosePath();
            break;
          default:
            break;
        }
      }
      if (!PathMode) Painter->PaintPath(false, StrokeEnabled);
      break;
    }
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ELLIPSE: {
      // Held as doubles, so the differences below cannot overflow even for corners at the 32-bit
      // limits.
      const double l = I32(R, 8), t = I32(R, 12), r = I32(R, 16), b = I32(R, 20);
      const double w = r - l, h = b - t;
      if (R.Type == EMR_ELLIPSE) {
        // The painter places an ellipse by its centre, but the rectangles below by their left top
        // corner.
        const double cx = l + w / 2, cy = t + h / 2;
        Painter->DrawEllipse(FillEnabled, StrokeEnabled, MapX(cx, cy), MapY(cx, cy), ScaleWidth(w), ScaleHeight(h));
        break;
      }
      if (!FillEnabled && !StrokeEnabled) break;
      if (R.Type == EMR_RECTANGLE) {
        Painter->DrawRectangle(FillEnabled, StrokeEnabled, MapX(l, t), MapY(l, t), ScaleWidth(w), ScaleHeight(h));
      } else {
        // The record gives the corner ellipse's full width and height, the painter wants radii.
        // Halves round to even in the default rounding mode: 5 gives 2, and 7 gives 4.
        const double rx = std::nearbyint(I32(R, 24) / 2.0), ry = std::nearbyint(I32(R, 28) / 2.0);
        Painter->DrawRoundedRectangleXY(FillEnabled, StrokeEnabled, MapX(l, t), MapY(l, t), ScaleWidth(w),
                                        ScaleHeight(h), ScaleWidth(rx), ScaleHeight(ry));
      }
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
      // 64-bit, because r - l may not fit in 32 bits. The centre is halved in whole units, so
      // edges 0 and 5 give 2.
      const int64_t l = I32(R, 8), t = I32(R, 12), r = I32(R, 16), b = I32(R, 20);
      const double cxl = double(l + (r - l) / 2), cyl = double(t + (b - t) / 2);
      const double cx = MapX(cxl, cyl), cy = MapY(cxl, cyl);
      const double w = ScaleWidth(double(r - l)), h = ScaleHeight(double(b - t));
      const TMetaPoint s{double(I32(R, 24)), double(I32(R, 28))}, e{double(I32(R, 32)), double(I32(R, 36))};
      // Both points are mapped first, so the angles are those of the painter's space. Only their
      // direction from the centre counts; they need not lie on the ellipse.
      const double a1 = AngleOfPoint(cx, cy, mx(s), my(s)), a2 = AngleOfPoint(cx, cy, mx(e), my(e));
      // The painter sweeps clockwise from start to end, so a counterclockwise arc (direction 1) is
      // the same curve with its ends exchanged.
      const double start = ArcDirection == 1 ? a2 : a1, end = ArcDirection == 1 ? a1 : a2;
      // Chords and pies are closed shapes the brush fills; arcs are lines.
      const bool closed = R.Type == EMR_PIE || R.Type == EMR_CHORD;
      Painter->DrawEllipticalArc(cx, cy, w, h, start, end, R.Type == EMR_PIE, closed && FillEnabled, StrokeEnabled,
                                 R.Type == EMR_CHORD);
      if (R.Type == EMR_ARCTO) {
        CurrentX = mx(e);
        CurrentY = my(e);
        CurrentLogicalX = int32_t(e.X);
        CurrentLogicalY = int32_t(e.Y);
      }
      break;
    }
    case EMR_ANGLEARC: {
      const double x = I32(R, 8), y = I32(R, 12);
      const double radius = U32(R, 16);
      const double startAngle = F32(R, 20), sweep = F32(R, 24);
      // The record counts degrees counterclockwise from the x axis; the painter clockwise from the top.
      const auto painterAngle = [](double A) { return 90.0 - A; };
      // A start of 0 with a sweep of 90 gives s = 90 and e = 0; with ArcDirection 1 the ends are
      // exchanged, and the painter draws from 0 to 90, the upper right quarter.
      const double s = painterAngle(startAngle), e = painterAngle(startAngle + sweep);
      const double start = ArcDirection == 1 ? e : s, end = ArcDirection == 1 ? s : e;
      Painter->DrawArc(MapX(x, y), MapY(x, y), ScaleWidth(radius), start, end, false, false, StrokeEnabled, false);
      break;
    }
    default:
      break;
  }
}

}  // namespace engine
