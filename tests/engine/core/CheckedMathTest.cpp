// Checked products and sums of sizes taken from files.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/core/CheckedMath.h"

namespace engine {
namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint64_t kUInt64Max = std::numeric_limits<uint64_t>::max();

TEST(CheckedMath, ProductsAndSums) {
  struct TCase {
    const char* Why;
    std::optional<uint64_t> Got;
    std::optional<uint64_t> Want;
  };
  // "largest sides" sits just under the limit: (2^31-1)^2 * 4 is 2^64 - 2^34 + 4, so it still fits
  // 64 bits, while three such factors come to about 2^93 and must give nullopt. In "zero" the
  // leading 0 keeps the product at 0, though the other three factors would overflow alone.
  const TCase Cases[] = {
      {"image bits", CheckedMul<uint64_t>(int32_t(6000), int32_t(4000), int32_t(4), int32_t(16)),
       uint64_t(6000) * 4000 * 4 * 16},
      {"largest sides", CheckedMul<uint64_t>(kInt32Max, kInt32Max, 4), uint64_t(kInt32Max) * kInt32Max * 4},
      {"overflow", CheckedMul<uint64_t>(kInt32Max, kInt32Max, kInt32Max, 8), std::nullopt},
      {"negative side", CheckedMul<uint64_t>(int32_t(-1), 5), std::nullopt},
      {"zero", CheckedMul<uint64_t>(0, kInt32Max, kInt32Max, kInt32Max), 0},
      {"no factors", CheckedMul<uint64_t>(), 1},
      {"row bytes", CheckedAdd<uint64_t>(uint64_t(13), 7), 20},
      {"sum overflow", CheckedAdd<uint64_t>(kUInt64Max, 1), std::nullopt},
      {"negative term", CheckedAdd<uint64_t>(int64_t(-3), 7), std::nullopt},
  };
  for (const TCase& C : Cases) EXPECT_EQ(C.Got, C.Want) << C.Why;
  // A signed result keeps signs and stops at its own range.
  EXPECT_EQ(CheckedMul<int32_t>(-4, 5), -20);
  // 65536 * 32768 is 2^31, one more than an int32_t holds.
  EXPECT_EQ(CheckedMul<int32_t>(65536, 32768), std::nullopt);
  // The partial sums count, not just the total: going down first leaves room for the 1 that
  // follows.
  EXPECT_EQ(CheckedAdd<int32_t>(kInt32Max, -1, 1), kInt32Max);
  EXPECT_EQ(CheckedAdd<int32_t>(kInt32Max, 1, -1), std::nullopt);  // in order: the first sum overflows
  // Compile-time checks, so both calls must stay usable in constant expressions. 256 is one past a
  // uint8_t and 255 is its last value, though the factors are ints.
  static_assert(CheckedMul<uint8_t>(16, 16) == std::nullopt);
  static_assert(CheckedMul<uint8_t>(15, 17) == 255);
}

}  // namespace
}  // namespace engine
