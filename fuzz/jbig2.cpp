// The JBIG2 decoder on any input as the image data, without globals.
#include "fuzz/support/JBIG2Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return jbig2fuzz::RunOne(data, size, false); }
