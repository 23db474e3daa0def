// The Type 2 charstring interpreter over a CID-keyed font whose glyphs and subroutines are the
// input: parts separated by FF 00 00 become the glyphs "G", "A", "acute", then local, global and
// Font DICT subroutines in turn. The first byte picks each glyph's Font DICT.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/GlyphDrawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  size_t start = 0;
  const std::string separator("\xFF\x00\x00", 3);
  while (parts.size() < 256) {
    const size_t at = bytes.find(separator, start);
    parts.push_back(bytes.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 3;
  }
  engine::TPDFType1Decoder d;
  d.CharstringType = 2;
  d.FDSubrs.resize(2);
  const char* names[] = {"G", "A", "acute"};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i < 3) {
      d.GlyphNames.push_back(names[i]);
      d.CharStrings.push_back(parts[i]);
      d.FDSelect.push_back((data[0] >> i) & 3);  // 2 and 3 name Font DICTs that are not there
    } else if (i % 4 == 0) {
      d.Subrs.push_back(parts[i]);
    } else if (i % 4 == 1) {
      d.GlobalSubrs.push_back(parts[i]);
    } else {
      d.FDSubrs[i % 4 - 2].push_back(parts[i]);
    }
  }
  if (data[0] & 0x80) d.FDSelect.clear();
  d.DecodeGlyph("G");
  fuzzsupport::DrawSomeGlyphs(d);
  return 0;
}
