// The engine's font resource for writing: one of the 14 standard fonts, an installed TrueType font
// written as a simple font under a code page, or a Type0 font over a subset of an installed font, in
// the object arena of the document that writes text with it.
//
// Standard fonts, the encoding map and the lookups: FontStandard.cpp; simple TrueType fonts:
// FontTrueType.cpp; Type0 fonts: FontType0.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/fonts/FontMetrics.h"

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFArray;
class TPDFObject;
class TPDFDiagnostics;
class TVarnettePDFLibraryCMap;
class TInstalledWritingFont;

// The kind of the character map's mappings: Unicode character to the font's codes.
constexpr int32_t kCharMapUnicodeKind = 2;

// Widths by character, filled by the TrueType and Type0 set-ups; sorted once before searching.
class TBriskPDFWidthLookup {
 public:
  int32_t Count = 0;
  std::vector<uint16_t> Codes;
  std::vector<int32_t> Widths;
  bool Sorted = false;

  void Add(uint16_t Code, int32_t Width);
  int32_t Find(uint16_t Code);  // 0 when absent
  void Sort();
};

struct TPDFKerningPair {
  int32_t Key = 0;     // first code << 16 | second code
  int32_t Amount = 0;  // in 1/1000 em, negative closes the pair up
};

// The kinds a set-up leaves.
enum : uint8_t {
  fontNotSetUp = 0,
  fontStandard = 1,
  fontTrueType = 2,          // not embedded
  fontTrueTypeEmbedded = 3,  // whole font program as FontFile2
  fontType0 = 9,
};

class TPDFFont {
 public:
  TPDFStructure* Structure = nullptr;  // not owned; every object of the font is made in it
  bool CompressFontFile = false;
  std::string ResourceName;
  std::string BaseFontName;
  std::string FamilyName;  // Type0 fonts: the name without its six-letter tag
  TPDFIndRef* FontRef = nullptr;
  uint8_t Kind = fontNotSetUp;
  bool Embed = false;  // Type0 fonts: the subset is embedded
  std::vector<int32_t> Widths;
  int32_t FirstChar = 0, LastChar = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t TextAscent = 0, TextDescent = 0;
  int32_t InternalLeading = 0, ExternalLeading = 0;
  int32_t EmHeight = 0;
  int32_t AverageWidth = 0;
  std::array<int32_t, 4> FontBox{};  // left, top, right, bottom
  TPDFDictionary* FontDictionary = nullptr;
  std::vector<TPDFKerningPair> KerningPairs;  // ascending by Key
  std::unique_ptr<TVarnettePDFLibraryCMap> CharMap;
  TBriskPDFWidthLookup WidthLookup;
  std::array<uint16_t, 256> GlyphToCharTable{};
  // The installed face a TrueType or Type0 set-up used (fontconfig's substitute when the family is
  // not installed); empty for standard fonts.
  std::string FaceName;
  // Where set-up notes what it substituted or left out; not owned, may be nil.
  TPDFDiagnostics* Diagnostics = nullptr;

  // Type0 state.
  bool TrackUsed = false;
  int32_t Mode = 0;
  int32_t Charset = 0;
  std::vector<uint8_t> UsedSet;  // 8192 bytes once tracking, one bit per character
  std::vector<uint16_t> UsedChars;
  std::vector<uint16_t> GlyphIndexes;  // 65536 entries once built, 0xFFFF where missing

  TPDFFont(TPDFStructure* AStructure, const std::string& AResourceName);
  ~TPDFFont();
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;

  // StandardFont 1..14: Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica,
  // Helvetica-Bold, Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman, Times-Bold, Times-Italic,
  // Times-BoldItalic, Symbol, ZapfDingbats.
  void SetupStandardFont(const std::string& BaseFont, int32_t StandardFont);
  // An installed font: "Family[ [Bold]|[Italic]|[BoldItalic]][{codepage}]". False, with nothing
  // written, when embedding is asked and the font's licence forbids it, when the face has no sfnt
  // data, or when no font is found at all.
  bool SetupTrueTypeFont(const std::string& AFamilyName, bool AEmbed, bool Subset, bool UseKerning);
  // A Type0 font over the subset of Text's characters (see FontType0.cpp). False when subsetting
  // fails; nothing is written or changed then.
  bool BuildUnicodeFont(const std::string& Name, const std::u16string& Text, bool AEmbed, int32_t ACharset,
                        bool Rebuild, int32_t AMode);
  void MarkUsedCharacters(const std::u16string& Text);
  bool FinishUsedCharacters();

  bool HasChar(char16_t Ch) const;
  int32_t GetCharWidth(char16_t Ch);
  int32_t FindKerningPair(int32_t First, int32_t Second) const;
  int32_t GetKerning(int32_t First, int32_t Second) const;
  void EncodeText(const std::u16string& Text, std::u16string& Result) const;
  void EncodeWithCharMap(const std::u16string& Text, std::string& Codes) const;
  uint16_t GlyphToChar(int32_t Glyph) const;

  // The map from Unicode to the one-byte codes of the named base encoding ("MacRomanEncoding" or
  // WinAnsiEncoding) changed by Differences.
  void BuildEncodingMap(const std::string& EncodingName, const TPDFArray* Differences);
  std::string BuildSimpleToUnicode(const TPDFArray* Differences) const;

 private:
  void BuildStandardWidths(int32_t StandardFont);
  void BuildSymbolicWidths(int32_t StandardFont);
  TPDFIndRef* Register(TPDFObject* Object);
  // An installed font's FontDescriptor (not yet registered) under FontName, its box taken into
  // FontBox; CapHeight as the caller reads it.
  TPDFDictionary* NewFontDescriptor(const platform::gdi::OUTLINETEXTMETRICA& M, const std::string& FontName,
                                    int32_t CapHeight);
  // The ascent, descent, leading and widths text set-up reads, from an installed font's metrics.
  void TakeTextMetrics(const platform::gdi::OUTLINETEXTMETRICA& M);
  // The steps of a Type0 build (FontType0.cpp).
  struct TType0Build;
  // The glyph tables, the character map and the widths of the characters used.
  void ReadType0Glyphs(const TInstalledWritingFont& Installed, TType0Build& Build);
  void NewType0Objects(bool AEmbed, TType0Build& Build);
  // The objects of the font built before, found from its dictionary.
  void FindType0Objects(bool AEmbed, TType0Build& Build);
  // The ToUnicode map, the CID-to-glyph map, the widths and the subset into the objects found or made.
  void WriteType0Data(const TType0Build& Build, int32_t ACharset);
};

// The Type0 font's W array text for ascending characters and their widths.
std::string Type0WidthsText(const std::vector<uint16_t>& Chars, const std::vector<int32_t>& Widths);
// The ToUnicode bfrange text of ascending characters, 100 ranges a block.
std::string Type0ToUnicodeRanges(const std::vector<uint16_t>& Chars);
// The name written for a simple TrueType font: the family without spaces and the style after a comma.
// Parses "Family [Bold] {1251}" into its parts; CodePage -1 when none is given.
struct TTrueTypeFontName {
  std::string Family;
  bool Bold = false, Italic = false;
  int32_t CodePage = -1;
};
TTrueTypeFontName ParseTrueTypeFontName(const std::string& Name);
// The Differences array text of a Windows code page, empty when it has none.
std::string CodePageDifferences(int32_t CodePage);
// The platform character set of a code page (1, the default, for code pages without one).
uint8_t CodePageCharset(int32_t CodePage);

}  // namespace engine
