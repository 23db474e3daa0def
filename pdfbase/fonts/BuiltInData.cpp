#include "pdfbase/fonts/BuiltInData.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase {

namespace {

constexpr int32_t GlyphListResource = 15902;
// The built-in tables are a few hundred kilobytes inflated; anything larger is a broken build.
constexpr int64_t BuiltInInflateLimit = int64_t(64) << 20;

// The glyph list resource: a 174-byte index by first letter, then records of a length byte, the
// name and the value (two bytes, low first), sorted by byte value.
std::vector<std::pair<std::string_view, uint16_t>> ReadGlyphList(const std::string& Data) {
  std::vector<std::pair<std::string_view, uint16_t>> out;
  size_t pos = 174;
  while (pos < Data.size()) {
    const size_t len = static_cast<uint8_t>(Data[pos]);
    if (pos + 1 + len + 2 > Data.size()) break;
    const auto b = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(Data[i])); };
    out.emplace_back(std::string_view(Data).substr(pos + 1, len),
                     static_cast<uint16_t>(b(pos + 1 + len) | b(pos + 2 + len) << 8));
    pos += 1 + len + 2;
  }
  return out;
}

}  // namespace

std::string InflateBuiltInResource(const fontdata::TBuiltInResource& Resource) {
  std::string out;
  const auto* data = reinterpret_cast<const char*>(fontdata::ResourceBlob) + Resource.Offset;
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
  static const std::string data = [] {
    for (int32_t r = 0; r < fontdata::ResourceCount; ++r)
      if (fontdata::Resources[r].Id == GlyphListResource) return InflateBuiltInResource(fontdata::Resources[r]);
    return std::string();
  }();
  static const auto records = ReadGlyphList(data);
  auto it = std::lower_bound(records.begin(), records.end(), Name,
                             [](const auto& r, std::string_view n) { return r.first < n; });
  return it != records.end() && it->first == Name ? it->second : 0;
}

uint16_t ZapfDingbatsGlyphListUnicode(std::string_view Name) {
  const auto* begin = fontdata::ZapfDingbatsGlyphNames;
  const auto* end = begin + 201;
  auto it =
      std::lower_bound(begin, end, Name, [](const char* a, std::string_view n) { return std::string_view(a) < n; });
  return it != end && Name == *it ? fontdata::ZapfDingbatsGlyphUnicode[it - begin] : 0;
}

}  // namespace pdfbase
