/*
 * Finds names in tables compiled into the program and inflates the compressed pieces that CMap
 * names lead to. A CMap name is matched by a linear scan, and its position gives either a resource
 * number to search for or a direct entry, whose offset and size select the bytes to inflate. Glyph
 * names need no inflating: one list is a hash table with linear probing, the other a sorted array
 * searched by halves.
 */
#include "pdfbase/fonts/BuiltInData.h"

#include <algorithm>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase {

namespace {

// The built-in tables are a few hundred kilobytes inflated; anything larger is a broken build.
constexpr int64_t BuiltInInflateLimit = int64_t(64) << 20;

}  // namespace

std::string InflateBuiltInResource(const fontdata::TBuiltInResource& Resource) {
  std::string out;
  const auto* data = reinterpret_cast<const char*>(fontdata::ResourceBlob) + Resource.Offset;
  // Output of an incomplete stream is dropped, so a caller gets the whole text or nothing.
  if (FlateInflate(data, static_cast<size_t>(Resource.Size), out, nullptr, BuiltInInflateLimit) !=
      TFlateStatus::fsComplete)
    return {};
  return out;
}

bool IsBuiltInCMapName(std::string_view Name) {
  for (const char* n : fontdata::PredefinedCMapNames)
    if (Name == n) return true;
  for (const char* n : fontdata::UCS2CompanionNames)
    if (Name == n) return true;
  return false;
}

std::string BuiltInCMapText(std::string_view Name) {
  for (int32_t i = 0; i < 165; ++i)
    if (Name == fontdata::PredefinedCMapNames[i]) {
      for (int32_t r = 0; r < fontdata::ResourceCount; ++r)
        if (fontdata::Resources[r].Id == 11001 + i) return InflateBuiltInResource(fontdata::Resources[r]);
      return {};
    }
  for (int32_t i = 0; i < 4; ++i)
    if (Name == fontdata::UCS2CompanionNames[i]) return InflateBuiltInResource(fontdata::UCS2CompanionResources[i]);
  return {};
}

uint16_t GlyphListUnicode(std::string_view Name) {
  using namespace fontdata;
  // The table is never full, so every search meets an empty slot.
  for (uint32_t at = GlyphListHash(Name);; ++at) {
    // The slot count is a power of two, so the mask wraps the probe: 8192 & 8191 is slot 0.
    const uint16_t slot = GlyphListSlots[at & (GlyphListSlotCount - 1)];
    if (slot == 0) return 0;
    const uint16_t begin = GlyphListNameStart[slot - 1];
    if (std::string_view(GlyphListText + begin, size_t(GlyphListNameStart[slot] - begin)) == Name)
      return GlyphListValues[slot - 1];
  }
}

uint16_t ZapfDingbatsGlyphListUnicode(std::string_view Name) {
  const auto* begin = fontdata::ZapfDingbatsGlyphNames;
  const auto* end = begin + 201;
  auto it =
      std::lower_bound(begin, end, Name, [](const char* a, std::string_view n) { return std::string_view(a) < n; });
  return it != end && Name == *it ? fontdata::ZapfDingbatsGlyphUnicode[it - begin] : 0;
}

}  // namespace pdfbase
