// The painter's shapes: lines, rectangles, rounded rectangles, ellipses and circular or elliptical
// arcs, as cubic Bezier segments.
#include <cmath>
#include <numbers>

#include "engine/core/content/Painter.h"

namespace engine {

namespace {

// The circle constant: control points at this fraction of the radius approximate a quarter circle.
double CircleK() { return 4.0 * (std::sqrt(2.0) - 1.0) / 3.0; }

double Radians(double Degrees) { return Degrees * std::numbers::pi / 180.0; }

bool AllFinite(std::initializer_list<double> Values) {
  for (const double v : Values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A sweep past two full turns keeps its end direction and one full turn, so that the number of
// curves an arc writes is bounded whatever angles it is given.
double BoundSweep(double Sweep) {
  if (std::fabs(Sweep) <= 720.0) return Sweep;
  return std::fmod(Sweep, 360.0) + std::copysign(360.0, Sweep);
}

}  // namespace

void TPDFPainter::DrawLine(double X1, double Y1, double X2, double Y2) {
  WritePending(StrokeColorPending, StrokeColorText);
  WritePending(LineStylePending, LineStyleText);
  WritePending(DashPending, DashText);
  WriteLine(FormatNumber(X1) + FormatNumber(Y1) + "m " + FormatNumber(X2) + FormatNumber(Y2) + "l S");
  Changed();
  StrokeColorPending = false;
  LineStylePending = false;
  DashPending = false;
}

void TPDFPainter::DrawRectangle(bool Fill, bool Stroke, double Left, double Top, double Width, double Height) {
  WritePendingPathState();
  WriteLine(FormatNumber(Left) + FormatNumber(Top - Height) + FormatNumber(Width) + FormatNumber(Height) + "re");
  WriteLine(PaintOperator(Fill, Stroke));
  Changed();
  TextColorPending = true;
}

void TPDFPainter::DrawEllipse(bool Fill, bool Stroke, double CenterX, double CenterY, double Width, double Height) {
  const double k = CircleK();
  const double rx = Width / 2, ry = Height / 2, cx = CenterX, cy = CenterY;
  WritePendingPathState();
  WritePoint(cx - rx, cy, "m");
  WriteCurve(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  WriteCurve(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  WriteCurve(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  WriteCurve(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  WriteLine(PaintOperator(Fill, Stroke));
  Changed();
  TextColorPending = true;
}

void TPDFPainter::DrawRoundedRectangleXY(bool Fill, bool Stroke, double Left, double Top, double Width, double Height,
                                         double RadiusX, double RadiusY) {
  const double k = CircleK();
  const double rx = RadiusX > Width / 2 ? Width / 2 : RadiusX;
  const double ry = RadiusY > Height / 2 ? Height / 2 : RadiusY;
  const double L = Left, R = Left + Width, T = Top, B = Top - Height;
  // The colours and line style are written whether pending or not.
  WriteLine(StrokeColorText);
  WriteLine(FillColorText);
  WriteLine(LineStyleText);
  WritePending(DashPending, DashText);
  WritePoint(L, B + ry, "m");
  WriteCurve(L, B + ry - k * ry, L + rx - k * rx, B, L + rx, B);
  WritePoint(R - rx, B, "l");
  WriteCurve(R - rx + k * rx, B, R, B + ry - k * ry, R, B + ry);
  WritePoint(R, T - ry, "l");
  WriteCurve(R, T - ry + k * ry, R - rx + k * rx, T, R - rx, T);
  WritePoint(L + rx, T, "l");
  WriteCurve(L + rx - k * rx, T, L, T - ry + k * ry, L, T - ry);
  WritePoint(L, B + ry, "l");
  WriteLine(PaintOperator(Fill, Stroke));
  Changed();
  DashPending = false;
  TextColorPending = true;
}

// Starts the path at the arc's start point (after the pie side from the centre when Pie), buffers its
// curves, closes it when asked and paints it.
void TPDFPainter::PaintArc(double CX, double CY, double R, double YScale, double Start, double Sweep, bool Pie,
                           bool Fill, bool Stroke, bool Close) {
  const double a = Radians(90.0 - Start);
  const double sx = CX + R * std::cos(a), sy = CY + R * std::sin(a) * YScale;
  if (Pie) {
    MoveTo(CX, CY);
    LineTo(sx, sy);
  } else {
    MoveTo(sx, sy);
  }
  BufferArcCurves(CX, CY, R, YScale, Start, Sweep);
  if (Pie || Close) ClosePath();
  PaintPath(Fill, Stroke);
  TextColorPending = true;
}

// Buffers the curves of an arc of radius R around (CX, CY) from direction Start (degrees clockwise
// from the top) over Sweep degrees, at most 90 degrees per curve; y offsets are multiplied by YScale.
// A negative sweep runs counter-clockwise in the same pieces.
void TPDFPainter::BufferArcCurves(double CX, double CY, double R, double YScale, double Start, double Sweep) {
  Sweep = BoundSweep(Sweep);
  double current = Start;
  do {
    const double piece = std::fabs(Sweep) <= 90.0 ? Sweep : std::copysign(90.0, Sweep);
    Sweep -= piece;
    const double a1 = Radians(90.0 - current), a2 = Radians(90.0 - (current + piece));
    const double x1 = R * std::cos(a1), y1 = R * std::sin(a1);
    const double x4 = R * std::cos(a2), y4 = R * std::sin(a2);
    const double q1 = x1 * x1 + y1 * y1;
    const double q2 = q1 + x1 * x4 + y1 * y4;
    const double den = 3.0 * (x1 * y4 - y1 * x4);
    // A piece of no length (equal angles, or a zero radius) has no curve to write.
    if (den != 0) {
      const double k2 = 4.0 * (std::sqrt(2.0 * q1 * q2) - q2) / den;
      if (std::isfinite(k2))
        CurveTo(CX + x1 - k2 * y1, CY + (y1 + k2 * x1) * YScale, CX + x4 + k2 * y4, CY + (y4 - k2 * x4) * YScale,
                CX + x4, CY + y4 * YScale);
    }
    current += piece;
  } while (std::fabs(Sweep) > 0.000001);
}

void TPDFPainter::DrawArc(double CenterX, double CenterY, double Radius, double StartAngle, double EndAngle, bool Pie,
                          bool Fill, bool Stroke, bool Close) {
  // Angles or a radius that are not numbers describe no arc.
  if (!AllFinite({CenterX, CenterY, Radius, StartAngle, EndAngle})) return;
  const double sweep = StartAngle <= EndAngle ? EndAngle - StartAngle : 360.0 - StartAngle + EndAngle;
  PaintArc(CenterX, CenterY, Radius, 1.0, StartAngle, sweep, Pie, Fill, Stroke, Close);
}

void TPDFPainter::DrawEllipticalArc(double CenterX, double CenterY, double Width, double Height, double StartAngle,
                                    double EndAngle, bool Pie, bool Fill, bool Stroke, bool Close) {
  // The angle mapping divides by Width: a flat ellipse of no width, or values that are not numbers,
  // draw nothing.
  if (!AllFinite({CenterX, CenterY, Width, Height, StartAngle, EndAngle}) || Width == 0) return;
  const double ratio = Height / Width;
  const double rx = Width / 2;
  const auto map = [ratio](double A) {
    double m = std::atan(std::tan(Radians(A)) * ratio) * 180.0 / std::numbers::pi;
    if (90.0 < A && A <= 270.0) m += 180.0;
    return m;
  };
  double start = map(StartAngle);
  if (270.0 < StartAngle && StartAngle <= 360.0) start += 360.0;
  double end = map(EndAngle);
  if (270.0 < EndAngle && EndAngle <= 460.0) end += 360.0;
  // Clockwise from start to end as DrawArc does: an end before the start wraps through the top
  // rather than drawing the rest of the ellipse.
  const double sweep = start <= end ? end - start : 360.0 - start + end;
  PaintArc(CenterX, CenterY, rx, ratio, start, sweep, Pie, Fill, Stroke, Close);
}

}  // namespace engine
