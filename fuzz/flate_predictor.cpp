// Flate decoding with predictor parameters taken from the first bytes of the input:
//   [0] predictor  [1] colors  [2] bits per component  [3..4] columns  [5] flags  [6..] data
// Flag bit 0 compresses the data first, so that predictors see arbitrary rows; bit 1 checks
// that compression round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfbase/codecs/Flate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limit: a few bytes of parameters may ask for rows as long as the limit.
  constexpr int64_t limit = 64 << 20;
  if (size < 6) {
    std::string out;
    pdfbase::FlateInflate(data, size, out, nullptr, limit);
    return 0;
  }
  static const int32_t predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 3, -1, 255};
  static const int32_t depths[] = {1, 2, 4, 8, 16, 3, 12, 32, 0, 33};
  pdfbase::TPDFFlateParms parms;
  parms.Predictor = predictors[data[0] % 12];
  parms.Colors = data[1] < 250 ? data[1] % 5 + 1 : int32_t(data[1]) - 252;  // 1..5, or -2..3
  parms.BitsPerComponent = depths[data[2] % 10];
  // Columns up to 4095 keep runs fast; a first byte of 255 tries huge and negative counts.
  parms.Columns = data[3] == 255 ? int32_t(0x7FFFFFF0u + data[4]) : (int32_t(data[3] & 15) << 8 | data[4]);
  const uint8_t flags = data[5];
  std::string payload(reinterpret_cast<const char*>(data + 6), size - 6);
  if (flags & 1) payload = pdfbase::FlateCompress(payload);
  const std::string decoded = pdfbase::FlateDecodePredictor(payload, parms, limit);
  (void)decoded;
  if (flags & 2) {
    const std::string raw(reinterpret_cast<const char*>(data + 6), size - 6);
    if (pdfbase::FlateDecompress(pdfbase::FlateCompress(raw), limit) != raw) std::abort();
    if (pdfbase::FlateDecompress(pdfbase::FlateStore(raw), limit) != raw) std::abort();
  }
  return 0;
}
