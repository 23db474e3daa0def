// 2-D affine matrices as PDF writes them, [a b c d e f]: (x, y) maps to (a x + c y + e, b x + d y + f).
#pragma once

namespace engine {

struct TPDFMatrix {
  double a, b, c, d, e, f;
};

struct TPDFPoint {
  double x, y;
};

// Result := A x B, the transform that applies A first and then B. Result may be A or B itself.
void MatrixMultiply(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B);
// Q := M applied to P. Q may be P itself.
void MatrixTransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q);

}  // namespace engine
