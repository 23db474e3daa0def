// ASCII85 decoding of arbitrary text, and encoding of arbitrary bytes, which must decode back.
#include "pdfbase/codecs/Ascii85.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = pdfbase::DecodeASCII85(input);
  if (decoded.size() > 4 * size) std::abort();  // "z" gives four bytes, all else fewer
  if (pdfbase::DecodeASCII85(pdfbase::EncodeASCII85(input)) != input) std::abort();
  return 0;
}
