// The Type 1 charstring interpreter over a font whose glyphs and subroutines are the input: parts
// separated by the byte pair FF 00 (which no charstring number ends with) become the glyph "G",
// the glyphs "A" and "acute" (seac's) and the subroutines 0, 1, 2, ... The first byte sets lenIV.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/GlyphDrawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 64) {
    const size_t at = bytes.find(std::string("\xFF\x00", 2), start);
    parts.push_back(bytes.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  engine::TPDFType1Decoder d;
  d.LenIV = data[0] % 8 == 7 ? -1 : data[0] % 8;
  const char* names[] = {"G", "A", "acute"};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i < 3) {
      d.GlyphNames.push_back(names[i]);
      d.CharStrings.push_back(parts[i]);
    } else {
      d.SubrNumbers.push_back(static_cast<int32_t>(i - 3));
      d.Subrs.push_back(parts[i]);
    }
  }
  d.DecodeGlyph("G");
  fuzzsupport::DrawSomeGlyphs(d);
  return 0;
}
