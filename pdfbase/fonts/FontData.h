// The built-in font data both libraries read: made at build time from Debian packages by
// tools/fontdata (sources and licences in its NOTICE), never edited by hand.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdfbase::fontdata {

// A zlib-compressed piece of ResourceBlob.
struct TBuiltInResource {
  int32_t Id;
  int32_t Offset;
  int32_t Size;
};

extern const unsigned char* const ResourceBlob;
// The engine's resources by number: 11001.. the predefined CMaps in the order of PredefinedCMapNames,
// 11932/11936/11949/11950 the CID-to-Unicode tables, 15902 the glyph list.
extern const TBuiltInResource Resources[];
extern const int32_t ResourceCount;

// The engine's Latin tables: the 229 names the standard encodings use, sorted by byte value.
extern const char* const LatinNames[229];
extern const uint16_t LatinUnicode[229];
extern const int16_t LatinCodes[4][229];  // Standard, MacRoman, WinAnsi, PDFDoc; -1 where absent
extern const int16_t LatinWidths[12][229];
extern const char* const SymbolNames[189];
extern const int16_t SymbolCodes[189];
extern const uint16_t SymbolUnicode[189];
extern const int16_t SymbolWidths[189];
extern const char* const MacExpertNames[165];  // the expert set, sorted
extern const uint8_t MacExpertCodes[165];
extern const int16_t DingbatsWidths[223];  // codes 32..254
extern const unsigned char HeiseiKakuGoWidthsData[];
extern const int32_t HeiseiKakuGoWidthsSize;
// The CFF standard strings (string identifiers 0..390), the glyph names of the predefined Expert and
// Expert Subset charsets in glyph order, and the glyph name of each code of the Adobe
// StandardEncoding (".notdef" where it has none).
extern const char* const CFFStandardStrings[391];
extern const char* const CFFExpertCharset[166];
extern const char* const CFFExpertSubsetCharset[87];
extern const char* const AdobeStandardEncoding[256];
// The Differences array text of each Windows code page that has one, ascending by code page.
struct TCodePageDifferences {
  int32_t CodePage;
  const char* Text;
};
extern const TCodePageDifferences CodePageDifferencesTable[];
extern const int32_t CodePageDifferencesCount;
// The 258 glyph names of the standard Macintosh glyph order (TrueType post table format 1).
extern const char* const StandardMacGlyphNames[258];

// The 165 predefined CMap names; entry i is the resource 11001 + i.
extern const char* const PredefinedCMapNames[165];
// The UCS2 companions of the four collections (Adobe-Japan1-UCS2, -GB1-, -Korea1-, -CNS1-): CID to
// UCS-2 CMaps, pieces of ResourceBlob outside the engine's resource numbers.
extern const char* const UCS2CompanionNames[4];
extern const TBuiltInResource UCS2CompanionResources[4];

// Widths by glyph name of the standard fonts from their AFMs, names sorted by byte value. Latin rows:
// Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica, Helvetica-Bold,
// Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman, Times-Bold, Times-Italic, Times-BoldItalic.
// LatinWidths is the same numbers for the 229 names.
extern const char* const StandardLatinNames[315];
extern const int16_t StandardLatinWidths[12][315];
extern const char* const StandardSymbolNames[190];
extern const int16_t StandardSymbolWidths[190];
extern const char* const StandardDingbatsNames[202];
extern const int16_t StandardDingbatsWidths[202];

// The glyph name of every code of the seven encodings, "" where a code has none.
enum TEncodingVector {
  evStandard,
  evMacRoman,
  evWinAnsi,
  evMacExpert,
  evExpert,
  evSymbol,
  evZapfDingbats,
};
extern const char* const EncodingVectors[7][256];

// The glyph list (the first value of each name) as a table made at build time, so that looking a
// name up costs no start-up work: name i is GlyphListText from GlyphListNameStart[i] to
// GlyphListNameStart[i + 1], names in byte order; GlyphListSlots, from GlyphListHash(name) modulo
// its size onwards, holds 1 + the number of each name and 0 where a search for a name ends.
constexpr int32_t GlyphListCount = 4281;
constexpr uint32_t GlyphListSlotCount = 8192;
constexpr uint32_t GlyphListHash(std::string_view Name) {
  uint32_t h = 2166136261u;
  for (const char c : Name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}
extern const char GlyphListText[];
extern const uint16_t GlyphListNameStart[GlyphListCount + 1];
extern const uint16_t GlyphListValues[GlyphListCount];
extern const uint16_t GlyphListSlots[GlyphListSlotCount];

// The ITC Zapf Dingbats glyph list (names "a1".."a206" that have a value), sorted by byte value.
extern const char* const ZapfDingbatsGlyphNames[201];
extern const uint16_t ZapfDingbatsGlyphUnicode[201];

}  // namespace pdfbase::fontdata
