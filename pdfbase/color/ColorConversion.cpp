/*
 * Blends the 16 corner colours of the CMYK cube into one RGB by multilinear interpolation.
 */
#include "pdfbase/color/ColorConversion.h"

namespace pdfbase {

namespace {

// The RGB of each corner of the CMYK cube, indexed by the bits c m y k (c the highest).
constexpr double kCorners[16][3] = {{1, 1, 1},
                                    {0.1373, 0.1216, 0.1255},
                                    {1, 0.949, 0},
                                    {0.1098, 0.102, 0},
                                    {0.9255, 0, 0.549},
                                    {0.1412, 0, 0},
                                    {0.9294, 0.1098, 0.1412},
                                    {0.1333, 0, 0},
                                    {0, 0.6784, 0.9373},
                                    {0, 0.0588, 0.1412},
                                    {0, 0.651, 0.3137},
                                    {0, 0.0745, 0},
                                    {0.1804, 0.1922, 0.5725},
                                    {0, 0, 0.0078},
                                    {0.2118, 0.2119, 0.2235},
                                    {0, 0, 0}};

}  // namespace

// For components in 0..1 the weights are non-negative and add up to 1, so the result stays within
// the range of the corner colours.
std::array<double, 3> CMYKToRGBByCorners(double C, double M, double Y, double K) {
  const double F[4][2] = {{1 - C, C}, {1 - M, M}, {1 - Y, Y}, {1 - K, K}};
  std::array<double, 3> RGB{0, 0, 0};
  for (int Corner = 0; Corner < 16; ++Corner) {
    // Each bit of Corner picks the ink's share or its complement. C = 1, K = 0.5 and no M or Y
    // leaves corners 8 and 9 at 0.5 each, so green is (0.6784 + 0.0588) / 2 = 0.3686.
    const double W = F[0][(Corner >> 3) & 1] * F[1][(Corner >> 2) & 1] * F[2][(Corner >> 1) & 1] * F[3][Corner & 1];
    for (int I = 0; I < 3; ++I) RGB[I] += W * kCorners[Corner][I];
  }
  return RGB;
}

}  // namespace pdfbase
