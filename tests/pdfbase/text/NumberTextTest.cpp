/*
 * Checks two ways of writing a double as text. FormatPDFNumber writes plain decimal digits with a
 * limit on decimals and no exponent, drops trailing zeros and turns every input, NaN and
 * infinities included, into a number. FloatToText keeps up to 15 significant digits and goes over
 * to E notation for large and small values, with words for NaN and infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdfbase/text/NumberText.h"

using namespace pdfbase;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The value is rounded as a whole number of units of the last decimal, which must fit in 63 bits:
// 1e15 with 3 decimals is 1e18 and fits, with 4 it would be 1e19, so a decimal is given up. A
// negative value that rounds to zero loses its sign, and a negative count of decimals acts as 0.
TEST(NumberText, FormatPDFNumber) {
  struct {
    double Value;
    int32_t Decimals;
    const char* Out;
  } Cases[] = {
      {1.5, 4, "1.5"},
      {0.25, 4, "0.25"},
      {-0.25, 4, "-0.25"},
      {612, 4, "612"},
      {1.23456, 4, "1.2346"},
      {0.00004, 4, "0"},
      {-0.00004, 4, "0"},
      {0.0001, 4, "0.0001"},
      {-0.0001, 4, "-0.0001"},
      {-0.001, 4, "-0.001"},
      {0.05, 4, "0.05"},
      {100, 4, "100"},
      {-100.5, 4, "-100.5"},
      {0, 4, "0"},
      {-0.0, 4, "0"},
      {0.1, 4, "0.1"},
      {1234567.25, 2, "1234567.25"},
      // Ties go to even on the value held in extended precision: 0.125 and 0.375 are exact.
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {-0.125, 2, "-0.12"},
      // 0.00005 is held as slightly more than that, so it rounds up.
      {0.00005, 4, "0.0001"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-1.5, 0, "-2"},
      {-2.5, 0, "-2"},
      {-0.5, 0, "0"},
      {2.5, -1, "2"},
      {123.456, -1, "123"},
      {7, 1, "7"},
      {0.05, 1, "0.1"},
      // Values just below a tie round down, just above round up (products formed exactly).
      {0.95, 1, "0.9"},
      {1.45, 1, "1.4"},
      {2.675, 2, "2.67"},
      {1.005, 2, "1"},
      {0.0005, 3, "0.001"},
      {1.99999, 4, "2"},
      {9.99995, 4, "10"},
      {922337203685477.0, 4, "922337203685477"},
      {1e15, 3, "1000000000000000"},
      {0, 100000, "0"},
      // Digits past 63 bits give up decimals rather than fail.
      {1e15, 4, "1000000000000000"},
      {-1e15, 4, "-1000000000000000"},
      {1e10 + 0.5, 9, "10000000000.5"},
      {1, 100000, "1"},
      // Beyond the bound, and infinities, saturate; NaN writes 0.
      {1e19, 0, "9000000000000000000"},
      {1e20, 4, "9000000000000000000"},
      {-1e300, 3, "-9000000000000000000"},
      {kInf, 4, "9000000000000000000"},
      {-kInf, 0, "-9000000000000000000"},
      {std::nan(""), 4, "0"},
      {kPDFNumberLimit, 0, "9000000000000000000"},
      {8999999999999998976.0, 3, "8999999999999998976"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatPDFNumber(C.Value, C.Decimals), C.Out) << C.Value << " " << C.Decimals;
  // Many decimals are fine while the scaled value stays small: 1e-300 times 10^310 is 1e10, and
  // dropping its ten trailing zeros leaves the 1 at the 300th decimal.
  EXPECT_EQ(FormatPDFNumber(1e-300, 310), "0." + std::string(299, '0') + "1");
  EXPECT_EQ(PDFNumberToText(1.5, 4), "1.5");
}

TEST(NumberText, FloatToText) {
  // The pairs sit on both sides of each switch: 123456789012345 has 15 digits and stays plain
  // while 1e15 needs 16 and becomes 1E15; 0.0001 stays plain while 1e-5 becomes 1E-5.
  const std::pair<double, const char*> cases[] = {{0, "0"},
                                                  {1.5, "1.5"},
                                                  {0.1, "0.1"},
                                                  {-2.25, "-2.25"},
                                                  {1e15, "1E15"},
                                                  {123456789012345.0, "123456789012345"},
                                                  {1e-5, "1E-5"},
                                                  {0.0001, "0.0001"},
                                                  {1.0 / 3, "0.333333333333333"},
                                                  {45321.7395833333, "45321.7395833333"},
                                                  {-1.5e-7, "-1.5E-7"},
                                                  {100, "100"},
                                                  {2.5e300, "2.5E300"}};
  for (auto [v, want] : cases) EXPECT_EQ(FloatToText(v), want) << v;
  EXPECT_EQ(FloatToText(NAN), "NAN");
  EXPECT_EQ(FloatToText(-INFINITY), "-INF");
}

}  // namespace
