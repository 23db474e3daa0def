// CFF programs come from FontFile3 streams (bare CFF) and from OpenType fonts ("OTTO" with a
// "CFF " table): every INDEX, DICT, charset, encoding and FDSelect read must stay in the data.
#include <cstdint>
#include <string>

#include "fuzz/support/GlyphDrawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  engine::TPDFType1Decoder d;
  d.LoadCFFData(bytes);
  fuzzsupport::DrawSomeGlyphs(d);
  return 0;
}
