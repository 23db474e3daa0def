#include "engine/core/content/ContentNumber.h"

#include <cstdint>
#include <string>

#include "engine/core/text/Extra.h"

namespace engine {

double ContentNumber(std::string_view t) {
  // The common case (an optional minus, up to 18 digits, a point, a fraction) in place; anything
  // unusual goes through the engine's decimal reader, which decides what counts as a number.
  size_t i = 0;
  const size_t n = t.size();
  bool negative = false;
  if (i < n && t[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t whole = 0;
  size_t digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9' && digits < 18) {
    whole = whole * 10 + (t[i] - '0');
    ++i;
    ++digits;
  }
  double value = static_cast<double>(whole);
  if (i < n && t[i] == '.') {
    ++i;
    int64_t fraction = 0;
    int64_t scale = 1;
    size_t fdigits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
      if (fdigits < 9) {
        fraction = fraction * 10 + (t[i] - '0');
        scale *= 10;
      }
      ++fdigits;
      ++i;
    }
    value += static_cast<double>(fraction) / static_cast<double>(scale);
    if (digits == 0 && fdigits == 0 && !negative) return 0;
  } else if (digits == 0 && !negative) {
    if (i == n) return 0;
  }
  if (i == n) return negative ? -value : value;
  // Not a plain number: letters make it 0 at once; digit runs too long or odd signs take the slow road.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return 0;
  return ParseDecimal(std::string(t));
}

}  // namespace engine
