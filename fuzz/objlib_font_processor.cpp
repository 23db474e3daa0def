// Reads arbitrary bytes as the font program of the object-level font processor: the first byte picks
// the face index, the rest are the font. Metrics, the width table and text widths must come out of
// any bytes without a crash or an unbounded loop.
#include <cstdint>
#include <string>

#include "objlib/model/fonts/FontProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::string Font(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  uint8_t Error = 0;
  objlib::TvnFontProcessor P(std::move(Font), Data[0] & 3, 12, Error);
  P.GetTextWidth("Hello, world \xE9\xFF");
  P.GetTextWidthW(u"\u4E00\U0001F600A");
  P.GetTextHeight();
  return 0;
}
