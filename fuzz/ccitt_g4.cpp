// The fax decoder's Group 4 routine on any input; settings as in support/CCITTFuzz.h.
#include "fuzz/support/CCITTFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ccittfuzz::RunOne(data, size, -1); }
