// The document component's page-range texts: the first two bytes give a page count (0 to 2,000),
// the rest is the text. Every page listed must lie within the document; errors are the component's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/PageRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const int32_t Count = ((Data[0] << 8) | Data[1]) % 2001;
  const std::string Text(reinterpret_cast<const char*>(Data + 2), Size - 2);
  std::vector<int32_t> Pages;
  try {
    objlib::ExpandPageRange(Text, Count, Pages);
  } catch (const objlib::EInvalidPageError&) {
    return 0;
  } catch (const objlib::ExLimitReached&) {
    return 0;
  }
  for (const int32_t P : Pages)
    if (P < 1 || P > Count) {
      std::fprintf(stderr, "page_range: page %d outside 1..%d\n", P, Count);
      std::abort();
    }
  if (Text.empty() && Pages.size() != size_t(Count)) std::abort();
  return 0;
}
