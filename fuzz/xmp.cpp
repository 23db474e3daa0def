// XMP packets come straight from files: load, edit and save must survive any bytes.
#include "engine/core/document/XMP.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TVarnettePDFLibraryXMP xmp;
  xmp.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  xmp.SetTitle(u"t");
  xmp.SetSubject(u"s");
  std::string out;
  xmp.SaveToString(out);
  return 0;
}
