// The abstract drawing target of the renderer, and a recorded path that replays on any target.
// Glyph outlines and page content reach every output through these twelve operations.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/objects/Matrix.h"

namespace platform {
class TGraphic;
}

namespace engine {

class TPDFGenericCanvas {
 public:
  virtual ~TPDFGenericCanvas() = default;

  virtual void NewPath() = 0;
  virtual void MoveTo(double X, double Y) = 0;
  virtual void LineTo(double X, double Y) = 0;
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  virtual void QuadCurveTo(double X1, double Y1, double X2, double Y2) = 0;
  virtual void ClosePath() = 0;
  virtual void Stroke() = 0;
  virtual void Fill() = 0;
  virtual void FillAndStroke() = 0;
  // Draws Graphic into the parallelogram of its top-left (A, B), top-right (C, D) and bottom-left
  // (E, F) corners on the device.
  virtual void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& D, double& E,
                         double& F) = 0;
  virtual void SetMatrix(const TPDFMatrix& M) { (void)M; }
  virtual TPDFMatrix GetMatrix() { return {1, 0, 0, 1, 0, 0}; }
};

struct TPDFShapeElement {
  uint8_t Kind = 0;  // the canvas slot that replays it: 0 new path .. 8 fill and stroke
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

class TPDFGenericShape {
 public:
  TPDFGenericShape();

  void AddMoveTo(double X, double Y);
  void AddLineTo(double X, double Y);
  void AddCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void AddQuadCurveTo(double X1, double Y1, double X2, double Y2);
  void AddClosePath();
  void AddElement(const TPDFShapeElement& Element);
  // Replays every element on Canvas through M; starting and painting the path is the caller's.
  void Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const;

  std::vector<TPDFShapeElement> Elements;
  int32_t Capacity = 20;
  int32_t Count = 0;
};

}  // namespace engine
