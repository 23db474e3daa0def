// The object layer's ASCII85 filter over arbitrary data.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::DecodeTwice("ASCII85Decode", nullptr, Data, Size);
  return 0;
}
