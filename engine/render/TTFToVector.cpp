#include "engine/render/TTFToVector.h"

#include <cstring>

namespace engine {

using namespace platform::gdi;

void TFontCurveCollection::NewContour(double X, double Y) {
  StartPoints.push_back(TPoint{X, Y});
  Contours.emplace_back();
}

void TFontCurveCollection::AddLine(double X, double Y) {
  if (Contours.empty()) return;
  TFontSegment s;
  s.Line = TFontLine{X, Y};
  Contours.back().push_back(s);
}

void TFontCurveCollection::AddSpline(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (Contours.empty()) return;
  TFontSegment s;
  s.IsSpline = true;
  s.Spline = TFontSpline{X1, Y1, X2, Y2, X3, Y3};
  Contours.back().push_back(s);
}

TTTFToVectorConverter::TTTFToVectorConverter() {
  Font.Name = "Arial";
  Font.SetSize(28);
}

namespace {

POINTFX ReadPoint(const uint8_t* P) {
  POINTFX v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

}  // namespace

void TTTFToVectorConverter::LoadGlyph(uint32_t Char) {
  TScopedFontDC selected(Font);
  if (selected.Dc() == 0) return;
  // A near-identity transformation: GDI reads the exact identity as "no transformation" on some
  // paths, so the fractions are set to one unit each.
  MAT2 m;
  m.eM11 = FIXED{1, 1};
  m.eM12 = FIXED{1, 0};
  m.eM21 = FIXED{1, 0};
  m.eM22 = FIXED{1, 1};
  GLYPHMETRICS metrics;
  const DWORD size = GetGlyphOutlineW(selected.Dc(), Char, GGO_NATIVE, &metrics, 0, nullptr, &m);
  AdvanceWidth = metrics.gmCellIncX;
  if (size == 0 || size == GDI_ERROR) return;
  std::string buffer(size, '\0');
  if (GetGlyphOutlineW(selected.Dc(), Char, GGO_NATIVE, &metrics, size, buffer.data(), &m) == GDI_ERROR) return;
  AddNativeOutline(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
}

void TTTFToVectorConverter::AddNativeOutline(const uint8_t* Buffer, size_t Size) {
  if (Buffer == nullptr || Size < sizeof(TTPOLYGONHEADER)) return;
  TTPOLYGONHEADER first;
  std::memcpy(&first, Buffer, sizeof first);
  if (first.dwType != TT_POLYGON_TYPE) return;
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= Size) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, Buffer + at, sizeof h);
    // A polygon shorter than its header cannot be walked past; it ends the outline.
    if (h.cb < sizeof h) break;
    const size_t end = std::min<size_t>(Size, at + h.cb);
    double cx = FixedToDouble(h.pfxStart.x), cy = FixedToDouble(h.pfxStart.y);
    Curves.NewContour(cx, cy);
    size_t p = at + sizeof h;
    while (p + 4 <= end) {
      WORD type, count;
      std::memcpy(&type, Buffer + p, 2);
      std::memcpy(&count, Buffer + p + 2, 2);
      const size_t bytes = 4 + 8 * size_t(count);
      if (p + bytes > end) break;
      const uint8_t* pts = Buffer + p + 4;
      auto X = [&](size_t i) { return FixedToDouble(ReadPoint(pts + 8 * i).x); };
      auto Y = [&](size_t i) { return FixedToDouble(ReadPoint(pts + 8 * i).y); };
      if (type == TT_PRIM_LINE) {
        for (size_t i = 0; i < count; ++i) {
          cx = X(i);
          cy = Y(i);
          Curves.AddLine(cx, cy);
        }
      } else if (type == TT_PRIM_QSPLINE && count >= 2) {
        // A quadratic B-spline: consecutive control points meet at their midpoints, the last point
        // ends it. Each quadratic piece is written as its exact cubic.
        for (size_t k = 0; k + 1 < count; ++k) {
          const double qx = X(k), qy = Y(k);
          double ex, ey;
          if (k + 2 < count) {
            ex = (qx + X(k + 1)) / 2;
            ey = (qy + Y(k + 1)) / 2;
          } else {
            ex = X(k + 1);
            ey = Y(k + 1);
          }
          Curves.AddSpline((2 * qx + cx) / 3, (2 * qy + cy) / 3, (2 * qx + ex) / 3, (2 * qy + ey) / 3, ex, ey);
          cx = ex;
          cy = ey;
        }
      } else if (type == TT_PRIM_CSPLINE) {
        // OpenType fonts with cubic outlines give their curves as they are: each three points
        // are one cubic piece.
        for (size_t k = 0; k + 3 <= count; k += 3) {
          Curves.AddSpline(X(k), Y(k), X(k + 1), Y(k + 1), X(k + 2), Y(k + 2));
          cx = X(k + 2);
          cy = Y(k + 2);
        }
      }
      p += bytes;
    }
    at += h.cb;
  }
}

}  // namespace engine
