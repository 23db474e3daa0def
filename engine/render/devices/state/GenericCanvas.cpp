/*
 * Records a path as a flat list of elements and replays it on a canvas. The Add calls each append
 * one element through AddElement, which also grows the array, and Draw walks the first Count
 * elements, maps their points through a matrix and calls the canvas operation that Kind selects.
 */
#include "engine/render/devices/state/GenericCanvas.h"

#include <cstddef>

namespace engine {

// The size must match Capacity's initial 20, since AddElement writes by index and compares Count
// with Capacity alone.
TPDFGenericShape::TPDFGenericShape() : Elements(20) {}

void TPDFGenericShape::AddMoveTo(double X, double Y) {
  TPDFShapeElement e;
  e.Kind = 1;
  e.X1 = X;
  e.Y1 = Y;
  AddElement(e);
}

void TPDFGenericShape::AddLineTo(double X, double Y) {
  TPDFShapeElement e;
  e.Kind = 2;
  e.X1 = X;
  e.Y1 = Y;
  AddElement(e);
}

void TPDFGenericShape::AddCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  AddElement(TPDFShapeElement{3, X1, Y1, X2, Y2, X3, Y3});
}

void TPDFGenericShape::AddQuadCurveTo(double X1, double Y1, double X2, double Y2) {
  AddElement(TPDFShapeElement{4, X1, Y1, X2, Y2, 0, 0});
}

void TPDFGenericShape::AddClosePath() { AddElement(TPDFShapeElement{5, 0, 0, 0, 0, 0, 0}); }

// Count, not the vector's size, tells how many elements are valid. The twentieth element goes to
// index 19 and brings Count to Capacity, so the array grows to 40 before the next write.
void TPDFGenericShape::AddElement(const TPDFShapeElement& Element) {
  Elements[static_cast<size_t>(Count)] = Element;
  ++Count;
  // Keep one free slot at all times, growing in steps that fit a typical glyph in one or two.
  if (Count == Capacity) {
    Capacity += 20;
    Elements.resize(static_cast<size_t>(Capacity));
  }
}

void TPDFGenericShape::Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const {
  auto tx = [&M](double x, double y) { return M.a * x + M.c * y + M.e; };
  auto ty = [&M](double x, double y) { return M.b * x + M.d * y + M.f; };
  for (int32_t i = 0; i < Count; ++i) {
    const TPDFShapeElement& e = Elements[static_cast<size_t>(i)];
    switch (e.Kind) {
      case 0:
        Canvas.NewPath();
        break;
      case 1:
        Canvas.MoveTo(tx(e.X1, e.Y1), ty(e.X1, e.Y1));
        break;
      case 2:
        Canvas.LineTo(tx(e.X1, e.Y1), ty(e.X1, e.Y1));
        break;
      case 3:
        Canvas.CurveTo(tx(e.X1, e.Y1), ty(e.X1, e.Y1), tx(e.X2, e.Y2), ty(e.X2, e.Y2), tx(e.X3, e.Y3), ty(e.X3, e.Y3));
        break;
      case 4:
        Canvas.QuadCurveTo(tx(e.X1, e.Y1), ty(e.X1, e.Y1), tx(e.X2, e.Y2), ty(e.X2, e.Y2));
        break;
      case 5:
        Canvas.ClosePath();
        break;
      // The named Add calls record kinds 1 to 5, so a paint is replayed only if its element was
      // put in directly.
      case 6:
        Canvas.Stroke();
        break;
      case 7:
        Canvas.Fill();
        break;
      case 8:
        Canvas.FillAndStroke();
        break;
      default:
        break;
    }
  }
}

}  // namespace engine
