// The font object, the 14 standard fonts, the code maps and the lookups every kind of font answers.
#include <algorithm>
#include <cmath>

#include "engine/api/fonts/Font.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"

namespace engine {

namespace {

// Index into fontdata::LatinCodes, where entry i of a column is the code that encoding gives glyph
// i. LatinNames and LatinUnicode hold the same glyph's name and character at the same i, so the
// tables must keep one order.
constexpr int32_t kWinAnsiColumn = 2;
constexpr int32_t kMacRomanColumn = 1;

// Bounding box (llx lly urx ury), ascent and descent of each standard font, as writing measures them.
struct TWritingMetrics {
  int32_t Box[4];
  int32_t Ascent, Descent;
};
// Read at StandardFont - 1: font 5, Helvetica, takes the fifth entry, with ascent 718 and descent
// -207. The order must therefore follow the numbering given at SetupStandardFont.
constexpr TWritingMetrics kStandardMetrics[14] = {
    {{-28, -250, 628, 805}, 629, -157},    {{-113, -250, 749, 801}, 626, -142},   {{-56, -250, 868, 801}, 626, -142},
    {{-28, -250, 742, 805}, 629, -157},    {{-166, -225, 1000, 931}, 718, -207},  {{-170, -228, 1003, 962}, 718, -207},
    {{-174, -228, 1114, 962}, 718, -207},  {{-170, -225, 1116, 931}, 718, -207},  {{-168, -218, 1000, 898}, 683, -217},
    {{-168, -218, 1000, 935}, 676, -205},  {{-169, -217, 1010, 883}, 683, -205},  {{-200, -218, 996, 921}, 699, -205},
    {{-180, -293, 1090, 1010}, 699, -205}, {{-180, -293, 1090, 1010}, 699, -205},
};

// The name of each code of a Latin encoding column, empty where the Latin set has none there.
TGlyphNames LatinColumnNames(int32_t Column) {
  TGlyphNames Names;
  Names.fill(std::string());
  for (int i = 0; i < 229; ++i) {
    const int code = fontdata::LatinCodes[Column][i];
    if (code >= 0 && code <= 255) Names[size_t(code)] = fontdata::LatinNames[i];
  }
  return Names;
}

}  // namespace

// ================================================================================ width lookup

void TBriskPDFWidthLookup::Add(uint16_t Code, int32_t Width) {
  // Clearing Sorted makes the next Find sort again. Count, not the vectors' size, says how many
  // entries are real, as the vectors grow 1024 at a time.
  Sorted = false;
  if (size_t(Count) == Codes.size()) {
    Codes.resize(Codes.size() + 1024);
    Widths.resize(Widths.size() + 1024);
  }
  Codes[size_t(Count)] = Code;
  Widths[size_t(Count)] = Width;
  ++Count;
}

void TBriskPDFWidthLookup::Sort() {
  // Cuts off the unused growth, whose zero codes would otherwise take part as entries. A later Add
  // then finds Count equal to the size and grows the vectors again.
  Codes.resize(size_t(Count));
  Widths.resize(size_t(Count));
  Sorted = true;
  for (int32_t Gap = (Count - 1) / 2; Gap >= 1; Gap /= 2)
    for (int32_t i = Gap; i < Count; ++i)
      for (int32_t j = i - Gap; j >= 0 && Codes[size_t(j)] > Codes[size_t(j + Gap)]; j -= Gap) {
        // Code and width move together, since Find takes the width at the index where it found the
        // code.
        std::swap(Codes[size_t(j)], Codes[size_t(j + Gap)]);
        std::swap(Widths[size_t(j)], Widths[size_t(j + Gap)]);
      }
}

// Sorts on the first search after an Add, which is why it is not const. A result of 0 does not
// tell an absent code from one stored with width 0.
int32_t TBriskPDFWidthLookup::Find(uint16_t Code) {
  if (!Sorted) Sort();
  const auto End = Codes.begin() + Count;
  const auto It = std::lower_bound(Codes.begin(), End, Code);
  return It != End && *It == Code ? Widths[size_t(It - Codes.begin())] : 0;
}

// ======================================================================================== font

TPDFFont::TPDFFont(TPDFStructure* AStructure, const std::string& AResourceName)
    : Structure(AStructure), ResourceName(AResourceName), CharMap(std::make_unique<TVarnettePDFLibraryCMap>()) {
  // 0xFFFF marks a glyph without a character; the zeros of the member's initialiser would read as
  // character 0.
  GlyphToCharTable.fill(0xFFFF);
}

// Defined here because Font.h only declares TVarnettePDFLibraryCMap, and the unique_ptr needs the
// complete type to delete it.
TPDFFont::~TPDFFont() = default;

// Hands the object to the structure's OnAddObject handler and returns a reference built from the
// two numbers. They start at 0, so with no handler set the reference is 0 0.
TPDFIndRef* TPDFFont::Register(TPDFObject* Object) {
  int32_t Number = 0, Generation = 0;
  if (Structure->OnAddObject) Structure->OnAddObject(this, Number, Generation, Object);
  return Structure->NewIndRef(Number, Generation);
}

// The number picks the widths, metrics and code map, while BaseFont is written as given and not
// checked against it, so the caller must pass a matching pair. Widths, FirstChar and LastChar stay
// in this object for GetCharWidth and are not put into the dictionary.
void TPDFFont::SetupStandardFont(const std::string& BaseFont, int32_t StandardFont) {
  StandardFont = std::clamp(StandardFont, 1, 14);
  BaseFontName = BaseFont;
  FontDictionary = Structure->NewDictionary();
  FontDictionary->SetValue("Type", Structure->NewName("Font"));
  FontDictionary->SetValue("Subtype", Structure->NewName("Type1"));
  FontDictionary->SetValue("BaseFont", Structure->NewName(BaseFont));
  CharMap = std::make_unique<TVarnettePDFLibraryCMap>();
  // Symbol and ZapfDingbats get no Encoding entry, which leaves their built-in encoding in force.
  if (StandardFont >= 13) {
    FirstChar = 32;
    LastChar = 254;
    BuildSymbolicWidths(StandardFont);
    CharMap->AddCodeSpaceRange(32, 254, 1);
    if (StandardFont == 13) {
      for (int i = 0; i < 189; ++i)
        if (fontdata::SymbolCodes[i] >= 32 && fontdata::SymbolCodes[i] <= 254)
          CharMap->AddMapping(kCharMapUnicodeKind, fontdata::SymbolUnicode[i], {uint8_t(fontdata::SymbolCodes[i])});
      CharMap->AddMapping(kCharMapUnicodeKind, 0x20AC, {160});
    } else {
      // Characters map to the code of the same value here: U+0041 gives code 65.
      for (uint32_t c = 32; c <= 254; ++c) CharMap->AddMapping(kCharMapUnicodeKind, c, {uint8_t(c)});
    }
  } else {
    FontDictionary->SetValue("Encoding", Structure->NewName("WinAnsiEncoding"));
    // Must agree with BuildStandardWidths, which puts the width of code 24 at index 0.
    FirstChar = 24;
    LastChar = 255;
    BuildStandardWidths(StandardFont);
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  }
  EmHeight = 1000;
  const TWritingMetrics& M = kStandardMetrics[StandardFont - 1];
  Ascent = M.Ascent;
  Descent = M.Descent;
  // The table holds the box as left, bottom, right, top and FontBox wants left, top, right,
  // bottom, so the second and fourth values change places: Helvetica becomes -166, 931, 1000,
  // -225.
  FontBox = {M.Box[0], M.Box[3], M.Box[2], M.Box[1]};
  FontRef = Register(FontDictionary);
  Kind = fontStandard;
}

void TPDFFont::BuildStandardWidths(int32_t StandardFont) {
  TGlyphNames Names = LatinColumnNames(kWinAnsiColumn);
  // Code 160 is measured under the name of code 32, so that a no-break space is as wide as a
  // space.
  Names[160] = Names[32];
  TGlyphWidths Measured{};
  StandardWidthsByName(StandardFont, Names, Measured);
  // One entry for each code from 24 to 255, with code c at c - 24, so 65 is at index 41. Codes
  // without a name keep 0.
  Widths.assign(232, 0);
  for (int32_t c = 24; c <= 255; ++c)
    if (!Names[size_t(c)].empty()) Widths[size_t(c - 24)] = int32_t(Measured[size_t(c)]);
}

void TPDFFont::BuildSymbolicWidths(int32_t StandardFont) {
  TGlyphNames Names;
  BaseEncodingNames(5, Names);
  TGlyphWidths Measured{};
  StandardWidthsByName(StandardFont, Names, Measured);
  Widths.assign(223, 0);
  for (int32_t c = 32; c <= 254; ++c) {
    // In Symbol a code named .notdef gets width 0; font 14 keeps the measured width whatever the
    // name is.
    const bool HasGlyph = StandardFont == 14 || Names[size_t(c)] != ".notdef";
    Widths[size_t(c - 32)] = HasGlyph ? int32_t(Measured[size_t(c)]) : 0;
  }
}

// Works in two passes: Table collects the character of each code, first from the base encoding and
// then from Differences, and is then turned round into CharMap. Any name other than
// MacRomanEncoding selects the WinAnsi column.
void TPDFFont::BuildEncodingMap(const std::string& EncodingName, const TPDFArray* Differences) {
  CharMap = std::make_unique<TVarnettePDFLibraryCMap>();
  std::array<uint16_t, 256> Table{};
  // The bounds start crossed, so if no code is filled in, Low stays above High and no code space
  // is added.
  int32_t Low = 256, High = 0;
  const int32_t Column = EncodingName == "MacRomanEncoding" ? kMacRomanColumn : kWinAnsiColumn;
  for (int i = 0; i < 229; ++i) {
    const int code = fontdata::LatinCodes[Column][i];
    if (code < 0 || code > 255) continue;
    Table[size_t(code)] = fontdata::LatinUnicode[i];
    Low = std::min(Low, code);
    High = std::max(High, code);
  }
  if (Differences != nullptr) {
    // A number in Differences sets the current code and each name takes it and moves on by one:
    // [65 /B /C] puts B at 65 and C at 66.
    int64_t Code = 0;
    for (int32_t i = 0; i < Differences->GetCount(); ++i) {
      const TPDFObject* Item = Differences->GetItem(i);
      if (Item == nullptr) continue;
      if (Item->Kind == 'n') {
        const double V = static_cast<const TPDFNumeric*>(Item)->Value;
        // Clamped while still a double, because converting one too large for int64_t is undefined.
        // Both -1 and 256 fall outside the range tested below, so a name right after such a number
        // is skipped.
        Code = std::isfinite(V) ? int64_t(std::clamp(V, -1.0, 256.0)) : -1;
      } else if (Item->Kind == 'N') {
        if (Code >= 0 && Code <= 255) {
          Table[size_t(Code)] = GlyphNameToUnicode(static_cast<const TPDFName*>(Item)->Text);
          Low = std::min(Low, int32_t(Code));
          High = std::max(High, int32_t(Code));
        }
        ++Code;
      }
    }
  }
  if (Low <= High) CharMap->AddCodeSpaceRange(uint32_t(Low), uint32_t(High), 1);
  for (uint32_t c = 0; c < 256; ++c)
    if (Table[c] != 0) CharMap->AddMapping(kCharMapUnicodeKind, Table[c], {uint8_t(c)});
}

// ==================================================================================== lookups

bool TPDFFont::HasChar(char16_t Ch) const { return CharMap->HasCode(kCharMapUnicodeKind, Ch); }

int32_t TPDFFont::GetCharWidth(char16_t Ch) {
  // A no-break space is measured as a space. This comes before both ways of looking up, so it
  // holds for every kind of font.
  if (Ch == 160) Ch = 32;
  // A filled WidthLookup answers by character. Otherwise the character is turned into its code and
  // Widths is read from FirstChar on: in a standard font 'A' is code 65 and, with FirstChar 24,
  // index 41. Codes outside the range give 0.
  if (WidthLookup.Count > 0) return WidthLookup.Find(Ch);
  const int32_t Code = CharMap->LookupWord(kCharMapUnicodeKind, Ch);
  return Code >= FirstChar && Code <= LastChar && size_t(Code - FirstChar) < Widths.size()
             ? Widths[size_t(Code - FirstChar)]
             : 0;
}

int32_t TPDFFont::FindKerningPair(int32_t First, int32_t Second) const {
  // Both codes are cut to their low byte: 65 and 86 make the key 0x410056. The result is an index
  // into KerningPairs, or -1.
  const int32_t Key = (First & 255) << 16 | (Second & 255);
  for (size_t i = 0; i < KerningPairs.size(); ++i)
    if (KerningPairs[i].Key == Key) return int32_t(i);
  return -1;
}

int32_t TPDFFont::GetKerning(int32_t First, int32_t Second) const {
  const int32_t i = FindKerningPair(First, Second);
  return i >= 0 ? KerningPairs[size_t(i)].Amount : 0;
}

// Drops the characters the font has no code for but leaves the rest as characters, not codes. Code
// 160 passes without a mapping because GetCharWidth measures it as a space. Result is cleared
// first, so it must not be the same string as Text.
void TPDFFont::EncodeText(const std::u16string& Text, std::u16string& Result) const {
  Result.clear();
  for (char16_t Ch : Text)
    if (Kind == fontType0 || Ch == 160 || HasChar(Ch)) Result += Ch;
}

// Joins the code bytes of the characters in order, without the filtering EncodeText does.
void TPDFFont::EncodeWithCharMap(const std::u16string& Text, std::string& Codes) const {
  Codes.clear();
  std::vector<uint8_t> Bytes;
  for (char16_t Ch : Text) {
    CharMap->MapCode(kCharMapUnicodeKind, Ch, Bytes);
    Codes.append(Bytes.begin(), Bytes.end());
  }
}

// Out-of-range glyphs give the same 0xFFFF as glyphs without a character, so callers need one
// test.
uint16_t TPDFFont::GlyphToChar(int32_t Glyph) const {
  return Glyph >= 0 && Glyph < 256 ? GlyphToCharTable[size_t(Glyph)] : 0xFFFF;
}

}  // namespace engine
