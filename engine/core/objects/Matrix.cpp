#include "engine/core/objects/Matrix.h"

namespace engine {

void MatrixMultiply(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B) {
  // Extended precision for the sums, and every value computed before any is stored.
  using X = long double;
  const double a = double(X(A.a) * B.a + X(A.b) * B.c);
  const double b = double(X(A.a) * B.b + X(A.b) * B.d);
  const double c = double(X(A.c) * B.a + X(A.d) * B.c);
  const double d = double(X(A.c) * B.b + X(A.d) * B.d);
  const double e = double(X(A.e) * B.a + X(A.f) * B.c + B.e);
  const double f = double(X(A.e) * B.b + X(A.f) * B.d + B.f);
  Result = TPDFMatrix{a, b, c, d, e, f};
}

void MatrixTransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q) {
  // Both coordinates from the old point, so Q may alias P.
  const double x = M.a * P.x + M.c * P.y + M.e;
  const double y = M.b * P.x + M.d * P.y + M.f;
  Q.x = x;
  Q.y = y;
}

}  // namespace engine
