// The JBIG2 decoder on a globals stream and image data both cut from the input (see JBIG2Fuzz.h).
#include "fuzz/support/JBIG2Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return jbig2fuzz::RunOne(data, size, true); }
