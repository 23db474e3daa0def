// Look-ups over the generated font data that both libraries make: predefined CMap texts by name and
// the two glyph lists. Inflated data is kept once per process (thread-safe first use).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdfbase/fonts/FontData.h"

namespace pdfbase {

// The inflated bytes of a piece of the resource blob; empty when it does not inflate.
std::string InflateBuiltInResource(const fontdata::TBuiltInResource& Resource);

// Whether Name is exactly one of the 165 predefined CMaps or the four UCS2 companions.
bool IsBuiltInCMapName(std::string_view Name);
// The program text of a predefined CMap or UCS2 companion; empty for every other name, so no name
// taken from a file ever reaches the file system.
std::string BuiltInCMapText(std::string_view Name);

// The Unicode value the glyph list gives Name (the first of several); 0 when the list has no Name.
uint16_t GlyphListUnicode(std::string_view Name);
// The value the ITC Zapf Dingbats glyph list gives Name; 0 when it has no Name.
uint16_t ZapfDingbatsGlyphListUnicode(std::string_view Name);

}  // namespace pdfbase
