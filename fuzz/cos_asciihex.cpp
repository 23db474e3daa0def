// The object layer's ASCIIHex filter over arbitrary data.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::DecodeTwice("ASCIIHexDecode", nullptr, Data, Size);
  return 0;
}
