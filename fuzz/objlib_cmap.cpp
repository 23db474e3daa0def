// The object-level CMap reader: any bytes as an embedded CMap program (a parent named with usecmap
// comes from the built-in set), then the same bytes decoded through it and through a predefined CMap.
#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/model/fonts/CMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto custom = objlib::TvnPDCMap::CreateFromStream(text, "Adobe-Japan1-UCS2");
  auto predefined = objlib::TvnPDCMap::Load("90ms-RKSJ-H", "Adobe-Japan1-UCS2");
  for (const objlib::TvnPDCMap* cmap : {custom.get(), predefined.get()}) {
    size_t index = 0;
    while (index < text.size()) {
      const objlib::TvnCMapCode code = cmap->DecodeCode(text, index);
      if (code.BytesUsed < 1) __builtin_trap();
      index += size_t(code.BytesUsed);
    }
  }
  const objlib::TvnPDCMapParser* parser = custom->GetEncoding();
  for (uint32_t code : {0u, 0x41u, 0x8140u, 0xFFFFu, 0xFFFFFFFFu}) parser->Lookup(code);
  for (const auto& r : parser->Ranges) parser->LookupRange(r.High);
  return 0;
}
