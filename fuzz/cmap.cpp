// CMap programs come from embedded Encoding and ToUnicode streams: the CMap parser, its range look-up,
// the text-search ToUnicode reader and the width readers must survive any bytes.
#include <cstdint>
#include <string>

#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/FontRasterizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::TPDFFontCollection fonts;
  const int32_t index = fonts.AddCMapFromText("", text);
  std::array<uint16_t, 4> values;
  const auto& cmap = *fonts.CMaps[size_t(index)];
  for (uint32_t code : {0u, 1u, 0x20u, 0x41u, 0xFFu, 0x100u, 0x8140u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu})
    cmap.MapRange(code, values);
  for (const auto& r : cmap.BFRanges) cmap.MapRange(r.Low, values);
  for (const auto& r : cmap.CIDRanges) fonts.MapCodeToCID(index, int32_t(r.High));
  std::vector<uint16_t> codes;
  fonts.SplitCodesByCMap(index, text.substr(0, 64), codes);
  bool oneByte = false;
  std::array<std::u16string, 256> unicode;
  engine::TPDFFontCollection::ApplyToUnicodeRanges(engine::TPDFFontCollection::ParseToUnicode(text, oneByte), unicode);

  // The same bytes as a PDF array, read as W and W2.
  engine::TPDFStructure arena;
  engine::TPDFObject* array = arena.ParseObject("[" + text.substr(0, 4096) + "]");
  engine::TBriskPDFStringList widths;
  engine::TPDFFontCollection::ParseWidthArray(array, 1000, widths, [](engine::TPDFObject*) { return nullptr; });
  int32_t position = 880, advance = -1000;
  std::vector<engine::TPDFVerticalMetric> metrics;
  engine::TPDFFontCollection::ReadVerticalMetrics(array, array, position, advance, metrics,
                                                  [](engine::TPDFObject*) { return nullptr; });
  return 0;
}
