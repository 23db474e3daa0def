// Type 1 programs come from FontFile streams (three parts by Length1..3) and from PFB data in
// FontFile2: the loader, the tokenizer, eexec and the private part must survive any bytes. The
// first byte picks the form; for FontFile it and the next six give the three lengths.
#include <cstdint>
#include <string>

#include "fuzz/support/GlyphDrawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  engine::TPDFType1Decoder d;
  switch (data[0] % 3) {
    case 0:
      d.LoadFromPFB(bytes);
      d.ParseFontDictionary();
      d.ParsePrivateDictionary();
      break;
    case 1: {
      if (bytes.size() < 6) return 0;
      const auto len = [&](size_t i) { return int64_t(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]); };
      d.SplitFontFile(bytes.substr(6), len(0), len(2), len(4));
      d.ParseFontDictionary();
      d.ParsePrivateDictionary();
      break;
    }
    default:
      d.LoadFontFileData(bytes);
      break;
  }
  fuzzsupport::DrawSomeGlyphs(d);
  return 0;
}
