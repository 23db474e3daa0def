// Checked products and sums of sizes taken from files.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "pdfbase/CheckedMath.h"

namespace pdfbase {
namespace {

// Checks that CheckedMul, CheckedAdd and CheckedTruncate give the value when it fits the requested
// type and std::nullopt when it does not. Products and sums run through a table of unsigned 64-bit
// cases, then single checks on signed and 8-bit results. Truncation is probed with doubles near
// the limits of three integer types, plus NaN and infinity.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint64_t kUInt64Max = std::numeric_limits<uint64_t>::max();

TEST(CheckedMath, ProductsAndSums) {
  struct TCase {
    const char* Why;
    std::optional<uint64_t> Got;
    std::optional<uint64_t> Want;
  };
  // "largest sides" only just fits: (2^31 - 1)^2 * 4 is 2^64 - 2^34 + 4.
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
  // 2^16 * 2^15 is 2^31, one more than int32_t holds.
  EXPECT_EQ(CheckedMul<int32_t>(65536, 32768), std::nullopt);
  EXPECT_EQ(CheckedAdd<int32_t>(kInt32Max, -1, 1), kInt32Max);
  EXPECT_EQ(CheckedAdd<int32_t>(kInt32Max, 1, -1), std::nullopt);  // in order: the first sum overflows
  // 256 is one past the range; as a static_assert this also requires CheckedMul to work in
  // constant expressions.
  static_assert(CheckedMul<uint8_t>(16, 16) == std::nullopt);
  static_assert(CheckedMul<uint8_t>(15, 17) == 255);
}

TEST(CheckedMath, Truncation) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CheckedTruncate<int64_t>(-2.9), -2);
  EXPECT_EQ(CheckedTruncate<int64_t>(9.12488e192), std::nullopt);  // a TIFF rational gone wild
  EXPECT_EQ(CheckedTruncate<int64_t>(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  // 2^63 is one past the int64_t maximum, which as a double rounds up to this same value, so a
  // "not greater than the maximum" test on doubles would let it through.
  EXPECT_EQ(CheckedTruncate<int64_t>(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(CheckedTruncate<int64_t>(kNaN), std::nullopt);
  EXPECT_EQ(CheckedTruncate<int64_t>(-kInf), std::nullopt);
  // The fraction goes before the range counts: 2147483647.9 exceeds the maximum yet truncates to
  // it.
  EXPECT_EQ(CheckedTruncate<int32_t>(2147483647.9), kInt32Max);
  EXPECT_EQ(CheckedTruncate<int32_t>(-2147483648.9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(CheckedTruncate<int32_t>(-2147483649.0), std::nullopt);
  EXPECT_EQ(CheckedTruncate<uint8_t>(255.5), 255);
  // Truncation toward zero gives 0, so a negative input can still fit an unsigned type.
  EXPECT_EQ(CheckedTruncate<uint8_t>(-0.5), 0);
  EXPECT_EQ(CheckedTruncate<uint8_t>(-1.0), std::nullopt);
}

}  // namespace
}  // namespace pdfbase
