#include "pdfbase/color/ColorManagement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pdfbase {

namespace {

constexpr TPDFWhitePoint kDefaultWhitePoint{0.9505, 1.0, 1.089};

double Clamp(double v, double lo, double hi) {
  // A NaN component counts as the low end so that it never reaches the integer conversion.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

double LabInverse(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  if (t >= kDelta) return t * t * t;
  return (t - 4.0 / 29.0) * 0.12841854934601665;
}

using TMatrix3 = std::array<std::array<double, 3>, 3>;

TMatrix3 Multiply(const TMatrix3& A, const TMatrix3& B) {
  TMatrix3 P{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) P[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
  return P;
}

// The Bradford cone response and its inverse (the ICC's chromatic adaptation), and the linear sRGB
// matrix of IEC 61966-2-1, whose white is D65.
constexpr TMatrix3 kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
constexpr TMatrix3 kBradfordInverse{
    {{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};
constexpr TMatrix3 kXYZToSRGB{
    {{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}}};
constexpr TPDFWhitePoint kD65{0.95047, 1.0, 1.08883};

// XYZ relative to White to linear sRGB: the colour that looks white under White is carried to
// sRGB's white, as colour-managed viewers render a Lab space whose white point is D50.
TMatrix3 AdaptedSRGBMatrix(const TPDFWhitePoint& White) {
  const double source[3] = {White.X, White.Y, White.Z};
  const double target[3] = {kD65.X, kD65.Y, kD65.Z};
  TMatrix3 scale{};
  for (int i = 0; i < 3; ++i) {
    const double from = kBradford[i][0] * source[0] + kBradford[i][1] * source[1] + kBradford[i][2] * source[2];
    const double to = kBradford[i][0] * target[0] + kBradford[i][1] * target[1] + kBradford[i][2] * target[2];
    scale[i][i] = from != 0 ? to / from : 1.0;
  }
  return Multiply(kXYZToSRGB, Multiply(kBradfordInverse, Multiply(scale, kBradford)));
}

double GammaEncode(double v) {
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return Clamp(v, 0.0, 1.0);
}

}  // namespace

int32_t ColorByte(double v) {
  // nearbyint follows the default rounding mode, which is to nearest with ties to even.
  return static_cast<int32_t>(std::nearbyint(Clamp(v, 0.0, 1.0) * 255.0));
}

int32_t PackColor(double r, double g, double b) { return ColorByte(r) + ColorByte(g) * 256 + ColorByte(b) * 65536; }

TPDFSimpleColorManager::TPDFSimpleColorManager()
    : WhitePoint(kDefaultWhitePoint), LabRange{-128.0, 127.0, -128.0, 127.0} {
  UsePolynomialCMYK = true;
}

void TPDFColorManager::CMYKToRGBMany(const TPDFCMYK* CMYK, TPDFRGB* RGB, size_t Count) {
  for (size_t i = 0; i < Count; ++i) CMYKToRGB(CMYK[i], RGB[i]);
}

namespace {

// The polynomial fit of the CMYK-to-RGB conversion, for one value (T = double) or several in the
// lanes of a vector: each lane does the same operations in the same order, so gives the same bits.
template <class T>
void PolynomialCMYK(T C, T M, T Y, T K, T& R, T& G, T& B) {
  R = 1.0 - C - 0.8627 * K - 0.0745 * M + 0.2549 * C * M + 0.8627 * C * K + 0.0784 * K * M - 0.0275 * K * Y +
      0.0039 * M * Y - 0.2588 * C * K * M + 0.0275 * C * K * Y + 0.0275 * C * M * Y + 0.0157 * K * M * Y -
      0.0471 * C * K * M * Y;
  G = 1.0 - M - 0.8784 * K - 0.051 * Y - 0.3216 * C + 0.2588 * C * K + 0.5138 * C * M + 0.8784 * K * M +
      0.0236 * C * Y + 0.0314 * K * Y + 0.1608 * M * Y - 0.451 * C * K * M + 0.0117 * C * K * Y - 0.1137 * C * M * Y -
      0.1412 * K * M * Y + 0.0784 * C * K * M * Y;
  B = 1.0 - Y - 0.8745 * K - 0.451 * M - 0.0627 * C + 0.0784 * C * K + 0.0862 * C * M + 0.3255 * K * M +
      0.5176 * C * Y + 0.8745 * K * Y + 0.451 * M * Y - 0.0941 * C * K * M - 0.5333 * C * K * Y - 0.3176 * C * M * Y -
      0.3255 * K * M * Y + 0.3255 * C * K * M * Y;
}

// Two doubles side by side (one SSE2 register where there is one).
typedef double TDoublePair __attribute__((vector_size(16)));

}  // namespace

void TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) {
  const double C = CMYK[0], M = CMYK[1], Y = CMYK[2], K = CMYK[3];
  if (!UsePolynomialCMYK) {
    RGB[0] = 1.0 - std::min(1.0, C * (1.0 - K) + K);
    RGB[1] = 1.0 - std::min(1.0, M * (1.0 - K) + K);
    RGB[2] = 1.0 - std::min(1.0, Y * (1.0 - K) + K);
    return;
  }
  PolynomialCMYK(C, M, Y, K, RGB[0], RGB[1], RGB[2]);
}

void TPDFSimpleColorManager::CMYKToRGBMany(const TPDFCMYK* CMYK, TPDFRGB* RGB, size_t Count) {
  size_t i = 0;
  if (UsePolynomialCMYK) {
    for (; i + 2 <= Count; i += 2) {
      const TPDFCMYK &a = CMYK[i], &b = CMYK[i + 1];
      TDoublePair R, G, B;
      PolynomialCMYK(TDoublePair{a[0], b[0]}, TDoublePair{a[1], b[1]}, TDoublePair{a[2], b[2]}, TDoublePair{a[3], b[3]},
                     R, G, B);
      RGB[i] = {R[0], G[0], B[0]};
      RGB[i + 1] = {R[1], G[1], B[1]};
    }
  }
  for (; i < Count; ++i) CMYKToRGB(CMYK[i], RGB[i]);
}

int32_t TPDFSimpleColorManager::RGBToColor(TPDFRGB& RGB) {
  for (double& v : RGB) v = Clamp(v, 0.0, 1.0);
  return PackColor(RGB[0], RGB[1], RGB[2]);
}

void TPDFSimpleColorManager::LabToRGB(TPDFLab& Lab, TPDFRGB& RGB) {
  Lab[0] = Clamp(Lab[0], 0.0, 100.0);
  Lab[1] = Clamp(Lab[1], LabRange.AMin, LabRange.AMax);
  Lab[2] = Clamp(Lab[2], LabRange.BMin, LabRange.BMax);
  const double fy = (Lab[0] + 16.0) / 116.0;
  const double fx = fy + Lab[1] / 500.0;
  const double fz = fy - Lab[2] / 200.0;
  const double X = WhitePoint.X * LabInverse(fx);
  const double Y = WhitePoint.Y * LabInverse(fy);
  const double Z = WhitePoint.Z * LabInverse(fz);
  if (WhitePoint.X != adaptedFor_.X || WhitePoint.Y != adaptedFor_.Y || WhitePoint.Z != adaptedFor_.Z) {
    toSRGB_ = AdaptedSRGBMatrix(WhitePoint);
    adaptedFor_ = WhitePoint;
  }
  for (int i = 0; i < 3; ++i) RGB[i] = GammaEncode(toSRGB_[i][0] * X + toSRGB_[i][1] * Y + toSRGB_[i][2] * Z);
}

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z) {
  if (X > 0 && Y == 1.0 && Z > 0) {
    WhitePoint = {X, 1.0, Z};
    return true;
  }
  WhitePoint = kDefaultWhitePoint;
  return false;
}

void TPDFSimpleColorManager::SetLabRange(double AMin, double AMax, double BMin, double BMax) {
  LabRange = {AMin, AMax, BMin, BMax};
}

}  // namespace pdfbase
