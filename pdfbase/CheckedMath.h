// Sizes computed from values a file gives (width, height, components, bits, counts): products,
// sums and conversions that say when they do not fit instead of wrapping around.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

namespace pdfbase {

// The product of Factors in T; empty when a factor is not representable in T (a negative value for
// an unsigned T among them) or the product overflows T. With no factors the product is 1.
template <std::integral T, std::integral... U>
constexpr std::optional<T> CheckedMul(U... Factors) {
  T Product = 1;
  const bool Fits = ((std::in_range<T>(Factors) && !__builtin_mul_overflow(Product, T(Factors), &Product)) && ...);
  if (!Fits) return std::nullopt;
  return Product;
}

// The sum of Terms in T; empty when a term is not representable in T or the sum overflows T.
template <std::integral T, std::integral... U>
constexpr std::optional<T> CheckedAdd(U... Terms) {
  T Sum = 0;
  const bool Fits = ((std::in_range<T>(Terms) && !__builtin_add_overflow(Sum, T(Terms), &Sum)) && ...);
  if (!Fits) return std::nullopt;
  return Sum;
}

// Value truncated toward zero in T; empty when Value is not a number or its whole part does not fit
// in T (converting it would be undefined).
template <std::integral T>
std::optional<T> CheckedTruncate(double Value) {
  const double Whole = std::trunc(Value);
  const double Low = static_cast<double>(std::numeric_limits<T>::min());  // 0 or a power of two: exact
  const double High = std::ldexp(1.0, std::numeric_limits<T>::digits);    // one past the largest
  if (!(Whole >= Low && Whole < High)) return std::nullopt;
  return static_cast<T>(Whole);
}

}  // namespace pdfbase
