// LZW decoding with the decoder's settings taken from the first two bytes of the input:
//   [0] bit 0 MSB first, bit 1 early change, bits 4..7 initial code width
//   [1] predictor choice, colors and depth  [2..] data
// The same decoder then decodes the data again, which must give the same bytes, and a decoder that
// reads the data a piece at a time gives them too (before the predictor).
#include "pdfbase/codecs/LZW.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/PieceSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdfbase::TPDFLZWDecompressor d;
  d.Limit = 64 << 20;
  if (size < 2) {
    d.Decode(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  d.MSBFirst = data[0] & 1;
  d.EarlyChange = (data[0] >> 1) & 1;
  const int width = data[0] >> 4;  // 0..15: mostly usable, some out of range
  d.InitialCodeWidth = width < 2 ? 9 : width;
  pdfbase::TPDFLZWParms parms;
  static const int32_t predictors[] = {0, 1, 2, 12};
  static const int32_t depths[] = {8, 1, 4, 16};
  parms.Predictor = predictors[data[1] & 3];
  parms.Colors = ((data[1] >> 2) & 3) + 1;
  parms.BitsPerComponent = depths[(data[1] >> 4) & 3];
  parms.Columns = (data[1] >> 6) * 7 + 1;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string first = d.DecodeWithParms(input, parms);
  if (d.DecodeWithParms(input, parms) != first) std::abort();
  const std::string whole = d.Decode(input);
  const bool atLimit = d.AtLimit();
  d.Start(fuzzsupport::PiecesOf(input));
  if (fuzzsupport::ReadAll(d) != whole || d.AtLimit() != atLimit) std::abort();
  return 0;
}
