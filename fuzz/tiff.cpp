// The TIFF reader: every page parsed, each drawn as uncompressed and as LZW data, and one page
// chosen by the first byte.
#include "engine/codecs/TIFF.h"

#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 64 << 20;
  const std::string s(reinterpret_cast<const char*>(data), size);
  engine::TPDFTIFF all;
  all.LoadFromString(s, -1);
  for (int i = 1; i <= all.PageCount && i <= 8; ++i) {
    all.ReadUncompressedPage(i);
    all.ReadLZWPage(i);
  }
  engine::TPDFTIFF one;
  one.LoadFromString(s, size ? data[size - 1] % 4 : 0);
  engine::TTIFFPage p;
  one.GetPage(1, p);
  return 0;
}
