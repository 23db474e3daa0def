// Sizes computed from values a file gives (width, height, components, bits, counts): products and
// sums that say when they do not fit instead of wrapping around.
#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace engine {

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

}  // namespace engine
