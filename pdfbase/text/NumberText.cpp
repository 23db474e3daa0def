#include "pdfbase/text/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pdfbase {

namespace {

// Powers of ten up to 10^27 are exact in a long double, as the library's powl gives them.
constexpr long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                   1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                   1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// Past 343 decimals even the smallest double has more digits than 63 bits hold, so nothing is lost
// by asking fewer; 10^400 keeps the scale finite.
constexpr int32_t kMostDecimals = 400;

}  // namespace

std::string FormatPDFNumber(const double& Value, int32_t Decimals) {
  if (std::isnan(Value) || Value == 0) return "0";
  const double v = std::fabs(Value) <= kPDFNumberLimit ? Value : std::copysign(kPDFNumberLimit, Value);
  // Whole numbers of up to 43 bits times at most 10^6 are exact in a long double: their text is
  // the integer's, whatever the decimals (the common case of object numbers, counts, sizes).
  if (Decimals <= 6 && std::fabs(v) < 8796093022208.0 && v == std::trunc(v))
    return std::to_string(static_cast<int64_t>(v));
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  if (Decimals > kMostDecimals) Decimals = kMostDecimals;
  long double rounded = 0;
  for (;;) {
    const long double scale = Decimals < 1     ? 1.0L
                              : Decimals <= 27 ? kPowers[Decimals]
                                               : std::pow(10.0L, static_cast<long double>(Decimals));
    const long double scaled = static_cast<long double>(v) * scale;
    // Ties to even in the default rounding mode; rint, unlike nearbyint, keeps no floating-point
    // environment around it (which cost most of a number's writing), and no caller reads the flags.
    rounded = std::rint(scaled);
    if (rounded >= -kLimit && rounded < kLimit) break;
    // The digits pass 63 bits: drop the decimals they exceed by (at least one). With none left
    // the value itself fits, being within kPDFNumberLimit.
    const long double excess = std::ceil(std::log10(std::fabs(scaled) / kLimit));
    Decimals -= excess > 1 ? static_cast<int32_t>(excess) : 1;
  }
  const int64_t n = static_cast<int64_t>(rounded);
  if (n == 0) return "0";
  if (Decimals < 1) return std::to_string(n);
  const bool negative = n < 0;
  std::string digits = std::to_string(n);
  if (negative) digits.erase(0, 1);
  const size_t d = static_cast<size_t>(Decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  digits.insert(digits.size() - d, ".");
  if (digits.back() == '0') {
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return negative ? "-" + digits : digits;
}

std::string PDFNumberToText(double Value, int32_t Decimals) { return FormatPDFNumber(Value, Decimals); }

void DecimalDigits(double Value, int Precision, std::string& Digits, int& Exponent) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", Precision - 1, std::fabs(Value));
  Digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') Digits += *p;
  Exponent = *p == 'e' ? std::atoi(p + 1) : 0;
}

std::string FloatToText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  if (Value == 0) return "0";
  std::string digits;
  int e;
  DecimalDigits(Value, 15, digits, e);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = Value < 0 ? "-" : "";
  if (e >= 15 || e <= -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(e);
    return out;
  }
  if (e < 0) {
    out += "0." + std::string(static_cast<size_t>(-e - 1), '0') + digits;
  } else if (static_cast<int>(digits.size()) <= e + 1) {
    out += digits + std::string(static_cast<size_t>(e + 1) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(e + 1)) + "." + digits.substr(static_cast<size_t>(e + 1));
  }
  return out;
}

}  // namespace pdfbase
