#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/gdiplus/CoverageMask.h"

namespace platform::gdiplus {
namespace {

constexpr uint8_t kStart = 0, kLine = 1, kBezier = 3, kClose = 0x80;

struct TPath {
  std::vector<float> XY;
  std::vector<uint8_t> Types;
  void Add(uint8_t Type, float X, float Y) {
    XY.push_back(X), XY.push_back(Y);
    Types.push_back(Type);
  }
  // A rectangle, clockwise or not: the winding rule fills where two overlap either way, the
  // alternate rule leaves it empty.
  void Rect(float X0, float Y0, float X1, float Y1, bool Clockwise = true) {
    Add(kStart, X0, Y0);
    if (Clockwise) {
      Add(kLine, X1, Y0), Add(kLine, X1, Y1), Add(kLine | kClose, X0, Y1);
    } else {
      Add(kLine, X0, Y1), Add(kLine, X1, Y1), Add(kLine | kClose, X1, Y0);
    }
  }
};

struct TMask {
  static constexpr int W = 10, H = 8, Stride = 12;
  std::vector<uint8_t> Bits = std::vector<uint8_t>(size_t(Stride) * H, 0);
  int At(int X, int Y) const { return Bits[size_t(Y) * Stride + size_t(X)]; }
  bool Fill(const TPath& P, bool EvenOdd = false, double Dx = 0, double Dy = 0) {
    return FillCoverage(P.XY.data(), P.Types.data(), P.Types.size(), EvenOdd, Dx, Dy, W, H, Bits.data(), Stride);
  }
  int Total() const {
    int t = 0;
    for (uint8_t b : Bits) t += b;
    return t;
  }
};

// Whole pixels are covered fully and only they; half pixels (a half-pixel edge, or the whole shape
// moved by half a pixel) take half; overlapping figures fill by the rule asked for; rows run down.
TEST(CoverageMask, CoverageIsTheAreaOfEachPixelThePathCovers) {
  TMask whole;
  TPath square;
  square.Rect(2, 1, 5, 3);
  ASSERT_TRUE(whole.Fill(square));
  for (int y = 0; y < TMask::H; ++y)
    for (int x = 0; x < TMask::Stride; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(whole.Bits[size_t(y) * TMask::Stride + size_t(x)], x >= 2 && x < 5 && y >= 1 && y < 3 ? 255 : 0);
    }

  TMask moved;
  ASSERT_TRUE(moved.Fill(square, false, 0.5, 0.5));
  EXPECT_NEAR(moved.At(2, 1), 64, 1);   // a quarter
  EXPECT_NEAR(moved.At(3, 1), 128, 1);  // a half
  EXPECT_EQ(moved.At(3, 2), 255);
  EXPECT_NEAR(moved.At(5, 3), 64, 1);

  for (bool evenOdd : {false, true}) {
    TMask overlap;
    TPath two;
    two.Rect(0, 0, 4, 4);
    two.Rect(2, 2, 6, 6);
    ASSERT_TRUE(overlap.Fill(two, evenOdd));
    EXPECT_EQ(overlap.At(1, 1), 255);
    EXPECT_EQ(overlap.At(3, 3), evenOdd ? 0 : 255);
    EXPECT_EQ(overlap.At(5, 5), 255);
    // A hole cut by a figure drawn the other way is empty by either rule.
    TMask holed;
    TPath ring;
    ring.Rect(0, 0, 6, 6);
    ring.Rect(2, 2, 4, 4, false);
    ASSERT_TRUE(holed.Fill(ring, evenOdd));
    EXPECT_EQ(holed.At(3, 3), 0);
    EXPECT_EQ(holed.At(1, 3), 255);
  }
}

// Beziers are followed (a circle of four curves covers its area, less the slivers between the curve
// and the chords the rasterizer flattens it into: under 1/16 pixel deep), a figure's last point joins its
// first without a close flag, and a Bezier cut short by the path's end is drawn as lines.
TEST(CoverageMask, CurvesAndOpenFiguresFill) {
  const double k = 0.5523 * 3, cx = 4, cy = 4, r = 3;
  TPath circle;
  circle.Add(kStart, float(cx + r), float(cy));
  const double pts[4][6] = {{cx + r, cy + k, cx + k, cy + r, cx, cy + r},
                            {cx - k, cy + r, cx - r, cy + k, cx - r, cy},
                            {cx - r, cy - k, cx - k, cy - r, cx, cy - r},
                            {cx + k, cy - r, cx + r, cy - k, cx + r, cy}};
  for (const auto& p : pts)
    for (int i = 0; i < 3; ++i) circle.Add(kBezier, float(p[2 * i]), float(p[2 * i + 1]));
  TMask round;
  ASSERT_TRUE(round.Fill(circle));
  EXPECT_NEAR(round.Total() / 255.0, M_PI * r * r, 2 * M_PI * r / 16);
  EXPECT_EQ(round.At(4, 4), 255);
  EXPECT_EQ(round.At(0, 0), 0);

  TPath open, shortCurve;
  open.Add(kStart, 1, 1), open.Add(kLine, 5, 1), open.Add(kLine, 5, 5);
  shortCurve.Add(kStart, 1, 1), shortCurve.Add(kLine, 5, 1), shortCurve.Add(kBezier, 5, 5);
  for (const TPath* p : {&open, &shortCurve}) {
    TMask triangle;
    ASSERT_TRUE(triangle.Fill(*p));
    EXPECT_NEAR(triangle.Total() / 255.0, 8.0, 0.05);
    EXPECT_EQ(triangle.At(4, 2), 255);
    EXPECT_EQ(triangle.At(1, 4), 0);
  }
}

// Paths the rasterizer cannot take are left to the caller; non-finite ones and empty ones fill nothing.
TEST(CoverageMask, PathsItCannotTakeAreRefused) {
  TPath far;
  far.Rect(0, 0, 1e6f, 4);
  TMask refused;
  EXPECT_FALSE(refused.Fill(far));

  TPath many;
  for (int i = 0; i < 40000; ++i) many.Add(i == 0 ? kStart : kLine, float(i % 7), float(i % 5));
  EXPECT_FALSE(refused.Fill(many));

  TPath startsWithCurve;
  startsWithCurve.Add(kBezier, 0, 0), startsWithCurve.Add(kBezier, 4, 0), startsWithCurve.Add(kBezier, 4, 4);
  startsWithCurve.Add(kLine, 0, 4);
  TMask odd;
  odd.Fill(startsWithCurve);  // refused or drawn, never read past the points

  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    TPath broken;
    broken.Rect(0, 0, 4, bad);
    TMask none;
    EXPECT_TRUE(none.Fill(broken));
    EXPECT_EQ(none.Total(), 0);
  }
  TMask empty;
  EXPECT_TRUE(empty.Fill(TPath{}));
  EXPECT_EQ(empty.Total(), 0);
  EXPECT_FALSE(FillCoverage(nullptr, nullptr, 0, false, 0, 0, 0, 4, empty.Bits.data(), TMask::Stride));
}

}  // namespace
}  // namespace platform::gdiplus
