// The device colour formulas both PDF libraries share: CMYK to RGB as the weighted sum over the 16
// corners of the CMYK cube (each corner the RGB it is shown as), and RGB to CMYK with full
// under-colour removal. The engine's polynomial expands the same corner table.
#pragma once

#include <algorithm>
#include <array>

namespace pdfbase {

// C, M, Y, K in 0..1; the RGB sums (not clamped).
std::array<double, 3> CMYKToRGBByCorners(double C, double M, double Y, double K);

// C = One - R (likewise M, Y), each clamped to 0..One, then K = the least of them is taken out of
// each: the same in fixed point (One 65536) and in plain numbers (One 1).
template <class T>
std::array<T, 4> RGBToCMYK(T R, T G, T B, T One) {
  auto Clamp = [One](T V) { return std::clamp<T>(V, T(0), One); };
  const T C = Clamp(One - R), M = Clamp(One - G), Y = Clamp(One - B);
  const T K = std::min({C, M, Y});
  return {C - K, M - K, Y - K, K};
}

}  // namespace pdfbase
