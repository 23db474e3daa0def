// The metafile player's gradient fills, single pixels and filled regions. Gradients are painted as
// runs of lines or small squares, each in its own colour; a record paints at most
// MaxMetafileRecordSteps of them and is drawn coarser beyond.
#include <algorithm>
#include <cmath>

#include "engine/api/metafiles/Metafile.h"
#include "engine/core/EngineLimits.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

// One point of a shaded triangle, with its colour channels on a scale of 0 to 255. Shade uses the
// same type for the change from one scanline to the next, where Y holds the step itself.
struct TShadePoint {
  double X, Y, R, G, B;
};

// Puts the painter's colour texts back however the record ends.
class TColorTextGuard {
 public:
  // Both texts are copied here, so colours set while the guard lives are undone, also when an
  // exception leaves the record. Line width and other painter settings are not covered.
  explicit TColorTextGuard(TPDFPainter& P) : p_(P), stroke_(P.StrokeColorText), fill_(P.FillColorText) {}
  ~TColorTextGuard() {
    p_.SetStrokeColorText(stroke_);
    p_.SetFillColorText(fill_);
  }

 private:
  TPDFPainter& p_;
  std::string stroke_, fill_;
};

// Fills a triangle row by row with squares set Unit apart. Unit has to be above zero, since both
// the rows and the points within a row advance by it.
class TTriangleShader {
 public:
  TTriangleShader(TPDFMetafile& M, double Unit) : m_(M), u_(Unit) {}

  // Each square starts one unit before its point and is two wider than the spacing, so neighbours
  // overlap. With Unit 1 a point at x 10 covers 9 to 12 and the next one 10 to 13.
  void Plot(const TShadePoint& P) {
    const double x = std::nearbyint(P.X), y = std::nearbyint(P.Y);
    // The clamp comes before the cast because converting a double outside the range of int64_t is
    // undefined.
    const auto byte = [](double v) { return double(int64_t(std::nearbyint(std::clamp(v, -1e9, 1e9))) & 0xFF); };
    m_.Painter->SetFillColor(byte(P.R) / 255, byte(P.G) / 255, byte(P.B) / 255);
    m_.Painter->DrawRectangle(true, false, m_.MapX(x - u_, y - u_), m_.MapY(x - u_, y - u_), m_.ScaleWidth(u_ + 2),
                              m_.ScaleHeight(u_ + 2));
  }

  void Scanline(const TShadePoint& S, const TShadePoint& E) {
    const double span = E.X - S.X;
    // A span of zero can still paint one square, because the loop rounds the start: with both ends
    // at 0.4 it tests 0 < 0.4. The steps are therefore set to 0 there instead of dividing by the
    // span.
    const double dr = span <= 0 ? 0 : (E.R - S.R) / span * u_, dg = span <= 0 ? 0 : (E.G - S.G) / span * u_,
                 db = span <= 0 ? 0 : (E.B - S.B) / span * u_;
    TShadePoint p = S;
    while (std::nearbyint(p.X) < E.X) {
      Plot(p);
      p.R += dr;
      p.G += dg;
      p.B += db;
      p.X += u_;
    }
  }

  // Sorts the corners by Y, then walks two edges downwards at once and paints a scanline between
  // them. The long edge from A to C runs through both loops, while the other side changes from AB
  // to BC at B.
  void Shade(TShadePoint A, TShadePoint B, TShadePoint C) {
    if (A.Y > B.Y) std::swap(A, B);
    if (A.Y > C.Y) std::swap(A, C);
    if (B.Y > C.Y) std::swap(B, C);
    // Gives the change along an edge per row of u_ units: an edge 20 wide and 10 high moves 4 in X
    // per row when u_ is 2. A level edge has no height to divide by, so it yields its whole
    // difference if Plain is set and no change otherwise.
    const auto edge = [this](const TShadePoint& P, const TShadePoint& Q, bool Plain) {
      const double dy = Q.Y - P.Y;
      TShadePoint d{Q.X - P.X, u_, Q.R - P.R, Q.G - P.G, Q.B - P.B};
      if (dy > 0) {
        d = {d.X / dy * u_, u_, d.R / dy * u_, d.G / dy * u_, d.B / dy * u_};
      } else if (!Plain) {
        d = {0, u_, 0, 0, 0};
      }
      return d;
    };
    const TShadePoint ab = edge(A, B, true), ac = edge(A, C, false), bc = edge(B, C, false);
    const auto advance = [](TShadePoint& P, const TShadePoint& D) {
      P.X += D.X;
      P.Y += D.Y;
      P.R += D.R;
      P.G += D.G;
      P.B += D.B;
    };
    TShadePoint s = A, e = A;
    // The edge with the smaller X step is the left one, and Scanline needs its left end first. For
    // a level AB the undivided difference still tells on which side B lies.
    if (ab.X <= ac.X) {
      for (; s.Y <= B.Y; advance(s, ab), advance(e, ac)) Scanline(s, e);
      s = B;
      for (; std::nearbyint(s.Y) <= C.Y; advance(s, bc), advance(e, ac)) Scanline(s, e);
    } else {
      for (; s.Y <= B.Y; advance(s, ac), advance(e, ab)) Scanline(s, e);
      e = B;
      for (; s.Y < C.Y; advance(s, ac), advance(e, bc)) Scanline(s, e);
    }
  }

 private:
  TPDFMetafile& m_;
  double u_;
};

}  // namespace

void TPDFMetafile::PlayGradient(const TEmfRecord& R) {
  using namespace platform::gdi;
  const int64_t maxSteps = std::max<int64_t>(1, EngineLimits().MaxMetafileRecordSteps);
  switch (R.Type) {
    case EMR_SETPIXELV: {
      const double x = I32(R, 8), y = I32(R, 12);
      const uint32_t c = ColorOf(U32(R, 16));
      TColorTextGuard guard(*Painter);
      SetPainterFill(c);
      Painter->DrawRectangle(true, false, MapX(x - 1, y - 1), MapY(x - 1, y - 1), ScaleWidth(3), ScaleHeight(3));
      break;
    }
    case EMR_FILLRGN: {
      const uint32_t size = U32(R, 24), brush = U32(R, 28);
      TColorTextGuard guard(*Painter);
      if (size == 0) break;
      if (uint64_t(size) > R.Size - 32) throw EMetafileRecordDamaged("the region data run past the record");
      const uint32_t count = U32(R, 32 + 8);
      NeedItems(R, 32 + kRegionHeaderSize, count, 16);
      if (brush & 0x80000000u)
        SelectStockObject(brush & 0x7FFFFFFF, brush);
      else
        SelectCreatedObject(brush);
      SetPainterFill(BrushColor);
      for (uint32_t k = 0; k < count; ++k) {
        // Rectangles follow the region header, each as four 32-bit edges: left, top, right,
        // bottom.
        const size_t at = 32 + kRegionHeaderSize + 16 * size_t(k);
        const double l = I32(R, at), t = I32(R, at + 4), r = I32(R, at + 8), b = I32(R, at + 12);
        Painter->DrawRectangle(FillEnabled, false, MapX(l, t), MapY(l, t), ScaleWidth(r - l), ScaleHeight(b - t));
      }
      break;
    }
    case EMR_GRADIENTFILL: {
      const uint32_t vertices = U32(R, 24), meshes = U32(R, 28), mode = U32(R, 32);
      NeedItems(R, 36, vertices, 16);
      // The mesh follows the vertex list directly: with 3 vertices it starts at 36 + 48 = 84. A
      // triangle entry holds three indices in 12 bytes, a rectangle entry two in 8.
      const size_t meshAt = 36 + 16 * size_t(vertices);
      const size_t entry = mode == 2 ? 12 : 8;
      NeedItems(R, meshAt, meshes, entry);
      TColorTextGuard guard(*Painter);
      if (mode > 2) break;
      struct TVertex {
        double X, Y, R, G, B;
      };
      // Returns false for an index past the list and leaves V unset, so callers must test the
      // result before using V. Channels are 16 bits wide and only the high byte is kept: 0xFF00
      // becomes 255.
      const auto vertex = [&](uint32_t Index, TVertex& V) {
        if (Index >= vertices) return false;
        const size_t at = 36 + 16 * size_t(Index);
        V = {double(I32(R, at)), double(I32(R, at + 4)), double(U16(R, at + 8) >> 8), double(U16(R, at + 10) >> 8),
             double(U16(R, at + 12) >> 8)};
        return true;
      };
      // The whole record shares this budget, so many small meshes are held to the same cap as one
      // large one.
      int64_t budget = maxSteps;
      bool damaged = false;
      for (uint32_t m = 0; m < meshes; ++m) {
        const size_t at = meshAt + entry * size_t(m);
        if (mode == 2) {
          TVertex a, b, c;
          if (!vertex(U32(R, at), a) || !vertex(U32(R, at + 4), b) || !vertex(U32(R, at + 8), c)) {
            damaged = true;
            continue;
          }
          // Adding 1 keeps the bounding box of a flat triangle above zero.
          const double w = std::max({a.X, b.X, c.X}) - std::min({a.X, b.X, c.X}) + 1;
          const double h = std::max({a.Y, b.Y, c.Y}) - std::min({a.Y, b.Y, c.Y}) + 1;
          // The remaining budget is split evenly over the remaining meshes. With 1000 left and 2
          // meshes to go, a box of 100 by 50 gets a share of 500; the root of 5000 / 500 is about
          // 3.16, so the unit is 4 and 312 steps are charged.
          const double share = double(std::max<int64_t>(1, budget / std::max<uint32_t>(1, meshes - m)));
          const double unit = std::max(1.0, std::ceil(std::sqrt(w * h / share)));
          TTriangleShader shader(*this, unit);
          shader.Shade({a.X, a.Y, a.R, a.G, a.B}, {b.X, b.Y, b.R, b.G, b.B}, {c.X, c.Y, c.R, c.G, c.B});
          budget -= int64_t(std::min(w * h / (unit * unit), double(maxSteps)));
          continue;
        }
        TVertex v1, v2;
        if (!vertex(U32(R, at), v1) || !vertex(U32(R, at + 4), v2)) {
          damaged = true;
          continue;
        }
        if (v1.R == v2.R && v1.G == v2.G && v1.B == v2.B) {
          Painter->SetFillColor(v1.R / 256, v1.G / 256, v1.B / 256);
          Painter->DrawRectangle(true, false, MapX(v1.X, v1.Y), MapY(v1.X, v1.Y), ScaleWidth(v2.X - v1.X),
                                 ScaleHeight(v2.Y - v1.Y));
          continue;
        }
        const bool horizontal = mode == 0;
        const double from = horizontal ? v1.X : v1.Y, to = horizontal ? v2.X : v2.Y;
        const double n = std::fabs(to - from);
        if (n == 0) continue;  // no width to spread the colours over
        // At least one line is painted even when the budget is spent. With n 100 and 40 steps left
        // the stride is 2.5, and the line width of two strides makes neighbours overlap.
        const int64_t steps = std::max<int64_t>(1, std::min<int64_t>(int64_t(n), std::max<int64_t>(1, budget)));
        const double stride = n / double(steps);  // 1 unless the record asks for more lines than the cap
        const double dir = from <= to ? 1 : -1;
        Painter->SetLineWidth(std::fabs(ScaleHeight(2 * stride)));
        for (int64_t k = 0; k < steps; ++k) {
          const double pos = from + dir * stride * double(k), f = stride * double(k) / n;
          Painter->SetStrokeColor((v1.R + (v2.R - v1.R) * f) / 256, (v1.G + (v2.G - v1.G) * f) / 256,
                                  (v1.B + (v2.B - v1.B) * f) / 256);
          if (horizontal)
            Painter->DrawLine(MapX(pos, v1.Y), MapY(pos, v1.Y), MapX(pos, v2.Y), MapY(pos, v2.Y));
          else
            Painter->DrawLine(MapX(v1.X, pos), MapY(v1.X, pos), MapX(v2.X, pos), MapY(v2.X, pos));
        }
        budget -= steps;
      }
      // Raised only after the loop, so that the meshes with valid indices are still painted.
      if (damaged) throw EMetafileRecordDamaged("a vertex index lies past the vertex list");
      break;
    }
    default:
      break;
  }
}

}  // namespace engine
