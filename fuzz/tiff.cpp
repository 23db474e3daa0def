// The TIFF reader: every page parsed, each drawn as uncompressed and as LZW data and read a row at
// a time from the data where its strips lie, and one page chosen by the last byte.
#include "engine/codecs/TIFF.h"

#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 64 << 20;
  const std::string s(reinterpret_cast<const char*>(data), size);
  engine::TPDFTIFF all;
  all.LoadFromString(s, -1);
  for (int i = 1; i <= all.PageCount && i <= 8; ++i) {
    all.ReadUncompressedPage(i);
    all.ReadLZWPage(i);
  }
  engine::TPDFTIFF left;
  left.CopyStrips = false;
  left.LoadFromString(s, -1);
  platform::TMemoryStream m;
  m.WriteString(s);
  const pdfbase::TTIFFStreamSource source(m);
  for (size_t i = 0; i < left.Pages.size() && i < 8; ++i) {
    pdfbase::TTIFFPageRows rows(left.Pages[i], source, engine::EngineTIFFLimits());
    if (!rows.Valid()) continue;
    for (int32_t y = 0; y < rows.Layout().Height; ++y) rows.Row(y);
  }
  engine::TPDFTIFF one;
  one.LoadFromString(s, size ? data[size - 1] % 4 : 0);
  engine::TTIFFPage p;
  one.GetPage(1, p);
  return 0;
}
