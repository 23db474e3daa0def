// Group 4 strips joined into one image on any input, checked against decoding the strips one by
// one: wherever the join is made, the joined data decodes to the same rows.
//   [0..1] Columns - 1 (little-endian, up to 1024)  [2] rows a strip - 1 (up to 64)
//   [3] the last strip's rows - 1 (modulo the rows a strip)
// then strips, each a 2-byte little-endian length and its bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "pdfbase/codecs/CCITT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const int32_t Columns = ((Data[0] | Data[1] << 8) & 0x3FF) + 1;
  const int32_t PerStrip = (Data[2] & 63) + 1;
  const int32_t LastRows = Data[3] % PerStrip + 1;
  std::vector<std::string> Strips;
  for (size_t At = 4; At + 2 <= Size && Strips.size() < 16;) {
    const size_t Length = std::min<size_t>(Data[At] | Data[At + 1] << 8, Size - At - 2);
    Strips.emplace_back(reinterpret_cast<const char*>(Data + At + 2), Length);
    At += 2 + Length;
  }
  if (Strips.empty()) return 0;
  const int32_t Rows = PerStrip * int32_t(Strips.size() - 1) + LastRows;
  pdfbase::TCCITTLimits Limits;
  Limits.MaxImagePixels = 1 << 20;
  std::string Joined;
  if (!pdfbase::JoinGroup4Strips(Strips, Columns, Rows, PerStrip, Joined, Limits) || Strips.size() == 1) return 0;
  pdfbase::TCCITTFaxParams F;
  F.K = -1;
  F.Columns = Columns;
  F.BlackIs1 = true;
  pdfbase::TCCITTByteArray Whole, Part, Parts;
  if (!pdfbase::DecodeCCITTFax(pdfbase::TCCITTByteArray(Joined.begin(), Joined.end()), F, Rows, Whole, Limits).Ok)
    std::abort();
  for (size_t K = 0; K < Strips.size(); ++K) {
    const int32_t Lines = K + 1 < Strips.size() ? PerStrip : LastRows;
    pdfbase::DecodeCCITTFax(pdfbase::TCCITTByteArray(Strips[K].begin(), Strips[K].end()), F, Lines, Part, Limits);
    Parts.insert(Parts.end(), Part.begin(), Part.end());
  }
  if (Whole != Parts) std::abort();
  return 0;
}
