/*
 * Checks through one table that ContentNumber reads plain decimal operands, keeps nine decimals,
 * so that 0.1234567891 gives 0.123456789, and answers 0 for exponents, plus signs, misplaced
 * signs, names, strings and numbers too large for a double.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/content/ContentNumber.h"

namespace engine {
namespace {

TEST(ContentNumberTest, Numbers) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"-3.5", -3.5},
      {".25", 0.25},
      {"-.5", -0.5},
      {"5.", 5},
      {"0.1234567891", 0.123456789},
      {"1234567890123456789", 1234567890123456789.0},
      {"1" + std::string(400, '0'), 0},
      {"1e5", 0},
      {"+5", 0},
      {"1-2", 0},
      {"1.2.3", 0},
      {"/Name", 0},
      {"(5)", 0},
      {"-", 0},
      {".", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ContentNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace engine
