// Page-range texts: arbitrary bytes with a small [Min, Max] and the five flags taken from the first
// bytes. The result must hold only pages inside [Min, Max], follow the duplicates rule and be sorted
// when asked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // A lower cap on the result keeps runs fast and reaches the cap often.
  engine::EngineLimits().MaxPageListLength = 1 << 16;
  const int32_t min = static_cast<int32_t>(data[0] % 64) - 8;
  const int32_t max = min + static_cast<int32_t>(data[1] | (data[2] & 0x0F) << 8);
  const uint8_t flags = data[3];
  const bool sort = flags & 1, allowDup = flags & 2, failDup = flags & 4, failBad = flags & 8, failOut = flags & 16;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  engine::TBriskPDFPageList pages;
  engine::ParsePageRange(text, min, max, pages, sort, allowDup, failDup, failBad, failOut);
  if (static_cast<int64_t>(pages.size()) > engine::EngineLimits().MaxPageListLength) std::abort();
  std::vector<bool> seen(static_cast<size_t>(max - min + 1));
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t p = pages[i];
    if (p < min || p > max || p < 0) std::abort();
    if (seen[static_cast<size_t>(p - min)] && (!allowDup || failDup)) std::abort();
    seen[static_cast<size_t>(p - min)] = true;
    if (sort && i > 0 && pages[i - 1] > p) std::abort();
  }
  return 0;
}
