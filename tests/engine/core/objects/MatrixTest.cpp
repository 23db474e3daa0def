/*
 * Pins the order of matrix products and the mapping of points with hand-worked numbers, and shows
 * that both still hold when the output object is also an input.
 */
#include <gtest/gtest.h>

#include "engine/core/objects/Matrix.h"

namespace engine {
namespace {

void ExpectMatrix(const TPDFMatrix& m, const TPDFMatrix& e) {
  EXPECT_DOUBLE_EQ(m.a, e.a);
  EXPECT_DOUBLE_EQ(m.b, e.b);
  EXPECT_DOUBLE_EQ(m.c, e.c);
  EXPECT_DOUBLE_EQ(m.d, e.d);
  EXPECT_DOUBLE_EQ(m.e, e.e);
  EXPECT_DOUBLE_EQ(m.f, e.f);
}

TEST(MatrixTest, MultiplyAppliesTheFirstMatrixFirst) {
  const TPDFMatrix translate{1, 0, 0, 1, 10, 20}, scale{2, 0, 0, 2, 0, 0};
  TPDFMatrix r;
  MatrixMultiply(r, translate, scale);
  // The scale comes second and doubles the offset as well, 10 * 2 = 20 and 20 * 2 = 40; in the
  // other order the offset stays 10, 20.
  ExpectMatrix(r, {2, 0, 0, 2, 20, 40});
  MatrixMultiply(r, scale, translate);
  ExpectMatrix(r, {2, 0, 0, 2, 10, 20});

  const TPDFMatrix a{1, 2, 3, 4, 5, 6}, b{7, 8, 9, 10, 11, 12};
  MatrixMultiply(r, a, b);
  // The last two terms also add b's own offset: 5 * 7 + 6 * 9 + 11 = 100.
  ExpectMatrix(r, {25, 28, 57, 64, 100, 112});
  // The result may be either operand.
  TPDFMatrix x = a;
  MatrixMultiply(x, x, b);
  ExpectMatrix(x, r);
  TPDFMatrix y = b;
  MatrixMultiply(y, a, y);
  ExpectMatrix(y, r);
}

TEST(MatrixTest, TransformPoint) {
  const TPDFMatrix m{2, 0, 0, 2, 10, 20};
  TPDFPoint q;
  MatrixTransformPoint(m, {1, 1}, q);
  EXPECT_DOUBLE_EQ(q.x, 12);
  EXPECT_DOUBLE_EQ(q.y, 22);
  // Rotation by 90 degrees, in place.
  TPDFPoint p{1, 0};
  MatrixTransformPoint({0, 1, -1, 0, 0, 0}, p, p);
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 1);
}

}  // namespace
}  // namespace engine
