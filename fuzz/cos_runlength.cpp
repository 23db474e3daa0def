// The object layer's RunLength filter over arbitrary data.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::DecodeTwice("RunLengthDecode", nullptr, Data, Size);
  return 0;
}
