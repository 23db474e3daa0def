// Shared body of the JBIG2 fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfbase/codecs/jbig2/JBIG2.h"

namespace jbig2fuzz {

// Decodes Data; with SplitGlobals the first two bytes (big-endian, modulo the rest's size) give the
// length of the globals stream that precedes the page data.
inline int RunOne(const uint8_t* Data, size_t Size, bool SplitGlobals) {
  // Small images keep every input quick; the limits themselves are what the fuzzer probes.
  const pdfbase::TJBIG2Limits limits{int64_t(4) << 20, 1 << 16};
  const uint8_t* globals = nullptr;
  size_t globalsSize = 0;
  if (SplitGlobals) {
    if (Size < 2) return 0;
    const size_t rest = Size - 2;
    globalsSize = rest ? ((size_t(Data[0]) << 8) | Data[1]) % (rest + 1) : 0;
    globals = Data + 2;
    Data += 2 + globalsSize;
    Size = rest - globalsSize;
  }
  pdfbase::TJBIG2Page page;
  pdfbase::DecodeJBIG2Page(Data, Size, globals, globalsSize, page, limits);
  return 0;
}

}  // namespace jbig2fuzz
