// The object layer's JBIG2 filter over arbitrary data.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::DecodeTwice("JBIG2Decode", nullptr, Data, Size);
  return 0;
}
