/*
 * Builds a font of one-byte character codes from its PDF dictionary and then decodes text with it,
 * one byte at a time. The constructor works in a fixed order: names and metrics, the font
 * descriptor, the encoding, the widths; the later steps test what the earlier ones have set, and
 * widths taken from metrics are found by the glyph names the encoding step left. Its main results
 * are GlyphNames and Widths, two tables of 256 entries indexed by character code. DecodeChar only
 * reads these tables and the font's flags, so it needs a fully constructed font.
 */
#include "objlib/model/SimpleFont.h"

#include <algorithm>
#include <cmath>

#include "objlib/model/Document.h"
#include "platform/gdi/FontMetrics.h"
#include "platform/gdi/Fonts.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

// Shares its order with StandardFontPlatformNames: an index found here picks the name there, so
// both lists must change together. Index 5, for example, is "Helvetica-Bold" here and "ArialBold"
// there.
const std::array<const char*, 14> StandardFontNames = {
    "Courier",          "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold",   "Helvetica-BoldOblique", "Helvetica-Oblique",   "Symbol",          "Times-Bold",
    "Times-BoldItalic", "Times-Italic",          "Times-Roman",         "ZapfDingbats"};

const std::array<const char*, 14> StandardFontPlatformNames = {
    "CourierNew",    "CourierNewBold",    "CourierNewBoldItalic",    "CourierNewItalic",
    "Arial",         "ArialBold",         "ArialBoldItalic",         "ArialItalic",
    "Symbol",        "TimesNewRomanBold", "TimesNewRomanBoldItalic", "TimesNewRomanItalic",
    "TimesNewRoman", "ArialUnicodeMS"};

// The match is exact and case-sensitive; -1 means the name is not in the list.
int32_t StandardFontIndex(const std::string& Name) {
  for (size_t I = 0; I < StandardFontNames.size(); ++I)
    if (Name == StandardFontNames[I]) return int32_t(I);
  return -1;
}

namespace simple_font_detail {

// The built-in data of the standard fonts and encodings.
struct TStdMetrics {
  // In 1/1000 em, as is BBox; the constructor multiplies them by 0.001.
  double Ascent = 0, Descent = 0;
  double BBox[4] = {};
  std::array<std::string, 256> Encoding;
  std::string EncodingName;
  // Width in 1/1000 em of a glyph name; -1 when the font has none.
  double Width(const std::string&) const { return -1; }
};

std::unique_ptr<TStdMetrics> StandardMetrics(const std::string&) { return nullptr; }

enum TVector { vStandard, vMacRoman, vWinAnsi, vMacExpert, vSymbol, vZapfDingbats };

void FillVector(TVector, std::array<std::string, 256>& Names) { Names.fill(std::string()); }

int32_t MainGlyphList(const std::string&) { return 0; }
int32_t DingbatsGlyphList(const std::string&) { return 0; }

bool Contains(const std::string& Text, const char* Part) { return Text.find(Part) != std::string::npos; }

// Blanks and control characters at either end removed.
std::string Trimmed(const std::string& Text) {
  // B and E bound a half-open range, so a text of blanks alone ends with B equal to E and gives an
  // empty string. The casts to uint8_t keep bytes from 0x80 up from comparing as negative and
  // being cut off as blanks.
  size_t B = 0, E = Text.size();
  while (B < E && uint8_t(Text[B]) <= ' ') ++B;
  while (E > B && uint8_t(Text[E - 1]) <= ' ') --E;
  return Text.substr(B, E - B);
}

// Removes one occurrence at most; later ones stay in Text.
void EraseFirst(std::string& Text, const char* Part) {
  if (const size_t At = Text.find(Part); At != std::string::npos) Text.erase(At, std::char_traits<char>::length(Part));
}

// Default answers both a missing entry and one of another type.
int32_t IntegerOr(TvnPDBaseObject* Obj, int32_t Default) {
  return Obj != nullptr && Obj->IsInteger() ? static_cast<TvnPDInteger*>(Obj)->GetValue() : Default;
}

}  // namespace simple_font_detail

using namespace simple_font_detail;

// A result of 0 means that the name has no known character.
int32_t GlyphListLookup(const std::string& Name, bool Dingbats) {
  if (Name.empty()) return 0;
  if (!Dingbats) return MainGlyphList(Name);
  // The Dingbats list goes first; the two fixed names below count only when it answers 0.
  if (const int32_t V = DingbatsGlyphList(Name)) return V;
  if (Name == "four") return 0x2714;
  if (Name == "l") return 0x25CF;
  return 0;
}

uint16_t UnicodeToSymbolCode(uint16_t Value) {
  // An unknown glyph name also looks up as 0, so without this test 0 would match the first such
  // name in the table.
  if (Value == 0) return 0;
  std::array<std::string, 256> Symbol;
  FillVector(vSymbol, Symbol);
  // Codes are tried upwards, so the lowest one wins when several glyphs give Value.
  for (int32_t Code = 0; Code < 256; ++Code)
    if (!Symbol[size_t(Code)].empty() && GlyphListLookup(Symbol[size_t(Code)], false) == Value) return uint16_t(Code);
  return 0;
}

TvnPD8bitFont::TvnPD8bitFont(TvnPDDocument* ADoc, TvnPDResource* AResources) : TvnPDFont(ADoc, nullptr, AResources) {}

// Lookups made here treat a null ADict like a dictionary that lacks the entry, so the defaults
// apply.
TvnPD8bitFont::TvnPD8bitFont(TvnPDDocument* ADoc, uint8_t AFontType, const std::string& ABaseFont,
                             const std::string& AName, TvnPDDictionary* ADict, TvnPDResource* AResources)
    : TvnPDFont(ADoc, ADict, AResources) {
  ResourceName = AName;
  BaseFont = ABaseFont;
  FontType = AFontType;
  std::string LookupName = Trimmed(BaseFont);
  // From here two names are in use: LookupName, the standard name, finds the metrics, while
  // BaseFont takes the Windows name and is the one searched for "Symbol" and "ZapfDingbats" later.
  // Without a row BaseFont stays untrimmed.
  if (const int32_t Row = FindStdFontMapRow(LookupName); Row >= 0) {
    LookupName = StdFontMap[size_t(Row)].StandardName;
    BaseFont = SubstituteFace = StdFontMap[size_t(Row)].WindowsName;
  }
  const std::unique_ptr<TStdMetrics> M = StandardMetrics(LookupName);
  const auto TakeMetrics = [&] {
    Ascent = M->Ascent * 0.001;
    Descent = M->Descent * 0.001;
    FontBBox =
        std::make_unique<TvnPDRect>(M->BBox[0] * 0.001, M->BBox[1] * 0.001, M->BBox[2] * 0.001, M->BBox[3] * 0.001);
  };
  if (M) {
    TakeMetrics();
  } else {
    // Without metrics the font gets a fixed ascent and descent, in em, and an empty box.
    Ascent = 0.95;
    Descent = -0.35;
    FontBBox = std::make_unique<TvnPDRect>(0, 0, 0, 0);
  }
  // Comes after the defaults above, so that whatever it stores stands over them.
  ReadFontDescriptor(ADict);
  if (!FontName.empty() && !HasFontFile() && (FontType == ftTrueType || EmbedState == esNotEmbedded)) {
    std::string Plain;
    // Separators go first, then one "PS" and one "MT": "TimesNewRomanPS-BoldMT" becomes
    // "TimesNewRomanBold", which sets BoldOverride and clears ItalicOverride.
    for (char C : FontName)
      if (C != ',' && C != '+' && C != '-') Plain += C;
    EraseFirst(Plain, "PS");
    EraseFirst(Plain, "MT");
    BoldOverride = Contains(Plain, "Bold");
    ItalicOverride = Contains(Plain, "Italic");
    if (const int32_t Std = StandardFontIndex(Plain); Std >= 0) FontName = StandardFontPlatformNames[size_t(Std)];
  }
  // For a font with an embedded file the standard metrics are put back over what the descriptor
  // step left in these fields.
  if (M && HasFontFile()) TakeMetrics();
  if (!M) FontMatrix = TvnPDMatrix::CreateFromArray(ADict != nullptr ? ADict->Lookup("FontMatrix") : nullptr);

  // The encoding: a named base table, the standard font's own, or the type's default.
  std::array<std::string, 256> Table;
  bool Chosen = false;
  TvnPDBaseObject* Encoding = ADict != nullptr ? ADict->Lookup("Encoding") : nullptr;
  TvnPDDictionary* EncodingDict =
      Encoding != nullptr && Encoding->IsDict() ? static_cast<TvnPDDictionary*>(Encoding) : nullptr;
  // Tested before the Encoding entry, which therefore can't choose the base table of such a font;
  // its Differences are still applied below.
  if (Contains(BaseFont, "ZapfDingbats")) {
    FillVector(vZapfDingbats, Table);
    HasEncodingTable = true;
    EncodingName = "WinAnsiEncoding";
    Chosen = true;
  } else if (Encoding != nullptr) {
    // Encoding is either the name itself or a dictionary naming its base. A name not listed below
    // leaves Chosen false, and the default is used.
    const std::string Base = EncodingDict != nullptr ? NameOf(EncodingDict->Lookup("BaseEncoding")) : NameOf(Encoding);
    if (Base == "MacRomanEncoding") {
      FillVector(vMacRoman, Table);
      HasEncodingTable = IsMacRoman = Chosen = true;
    } else if (Base == "MacExpertEncoding") {
      FillVector(vMacExpert, Table);
      Chosen = true;
    } else if (Base == "WinAnsiEncoding") {
      FillVector(vWinAnsi, Table);
      HasEncodingTable = Chosen = true;
    }
    if (Chosen) EncodingName = Base;
  }
  if (!Chosen) {
    if (M && !HasFontFile()) {
      Table = M->Encoding;
      EncodingName = M->EncodingName;
      HasEncodingTable = true;
    } else if (FontType == ftTrueType) {
      // HasEncodingTable is not set here, so DecodeChar gives raw codes for this font unless
      // Differences set it later.
      FillVector(vWinAnsi, Table);
      EncodingName = "WinAnsiEncoding";
    } else if (!IsSymbolic()) {
      // A symbolic font gets no table: its glyph names stay empty unless Differences fill them.
      FillVector(vStandard, Table);
      EncodingName = "StandardEncoding";
    }
  }
  GlyphNames = std::move(Table);

  if (TvnPDArray* Differences = EncodingDict != nullptr ? AsArray(EncodingDict->Lookup("Differences")) : nullptr) {
    HasEncodingTable = HasDifferences = true;
    // Kept before EncodingName is replaced, so the base remains known.
    BaseEncodingName = EncodingName;
    EncodingName = "CustomEncoding";
    // Wide enough that no count of names in a file can overflow it.
    int64_t Code = 0;
    // A number sets the code for the next name, and each name moves it on by one: 65 /B /C 200
    // /bullet names the codes 65, 66 and 200. Items of other types leave the code alone.
    for (int32_t I = 0; I < Differences->GetCount(); ++I) {
      TvnPDBaseObject* Item = Differences->Get(I);
      if (Item == nullptr) continue;
      if (Item->IsInteger()) {
        Code = static_cast<TvnPDInteger*>(Item)->GetValue();
      } else if (Item->IsName()) {
        // Names outside 0 to 255 are dropped but still counted, so those after them keep their
        // right codes.
        if (Code >= 0 && Code <= 255) GlyphNames[size_t(Code)] = NameOf(Item);
        ++Code;
      }
    }
  }

  // Codes that get no width below keep this one.
  Widths.fill(MissingWidth * 0.001);
  // Both bounds are forced into 0 to 255, as they index Widths directly.
  FirstChar = IntegerOr(ADict != nullptr ? ADict->Lookup("FirstChar") : nullptr, 0);
  if (FirstChar < 0 || FirstChar > 255) FirstChar = 0;
  LastChar = IntegerOr(ADict != nullptr ? ADict->Lookup("LastChar") : nullptr, 255);
  if (LastChar < 0 || LastChar > 255) LastChar = 255;
  // Type 3 widths are scaled by the font's own matrix: with A = 0.01 a width of 50 becomes 0.5.
  // Other fonts count in 1/1000 em.
  const double Scale = FontType == ftType3 && FontMatrix ? FontMatrix->A : 0.001;
  if (TvnPDArray* W = ADict != nullptr ? AsArray(ADict->Lookup("Widths")) : nullptr) {
    // Fixed pitch is assumed until a width differs from that of FirstChar: 600, 600, 500 clears
    // the flag at the third.
    Flags |= pdfFixedPitch;
    // A short array pulls LastChar back so that Get stays within it: FirstChar 32 with 95 widths
    // ends at 126.
    if (W->GetCount() < LastChar - FirstChar + 1) LastChar = FirstChar + W->GetCount() - 1;
    for (int32_t Code = FirstChar; Code <= LastChar; ++Code) {
      TvnPDBaseObject* Item = W->Get(Code - FirstChar);
      if (Item == nullptr || !Item->IsNumber()) continue;
      Widths[size_t(Code)] = NumberOr(Item, 0) * Scale;
      if (Widths[size_t(Code)] != Widths[size_t(FirstChar)]) Flags &= ~pdfFixedPitch;
    }
  } else if (M) {
    Widths[32] = M->Width("space") * 0.001;
    for (size_t Code = 0; Code < 256; ++Code) Widths[Code] = M->Width(GlyphNames[Code]) * 0.001;
  } else {
    static const char* const ByStyle[12] = {
        "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};
    // Each family takes four rows, in the order regular, italic, bold, both. A bold serif font
    // gives 8 + 2 = 10, "Times-Bold"; fixed pitch wins over serif.
    const int32_t Index = (IsFixedPitch() ? 0 : (IsSerif() ? 8 : 4)) + (IsBold() ? 2 : 0) + (IsItalic() ? 1 : 0);
    // When there are no metrics for the chosen name, the widths filled in from MissingWidth stay.
    if (const std::unique_ptr<TStdMetrics> S = StandardMetrics(ByStyle[Index]))
      for (size_t Code = 0; Code < 256; ++Code) Widths[Code] = S->Width(GlyphNames[Code]) * 0.001;
  }
}

TvnPD8bitFont::~TvnPD8bitFont() = default;

// Returns false, with Info cleared, only past the end of Text. Each call takes one byte, and
// AdvanceX is the stored width before any font size is applied.
bool TvnPD8bitFont::DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) {
  Info = TvnCharInfo();
  if (Index >= Text.size()) return false;
  const uint8_t Code = uint8_t(Text[Index]);
  Info.Code = Code;
  Info.AdvanceX = Widths[Code];
  Info.BytesUsed = 1;
  const std::string& Name = GlyphNames[Code];
  // A search within the name, so a subset name such as "ABCDEF+Symbol" matches too.
  const bool Symbol = Contains(BaseFont, "Symbol");
  const bool Dingbats = Contains(BaseFont, "ZapfDingbats");
  if (FontType == ftType1 || FontType == ftType1C || FontType == ftType1COT) {
    bool Set = false;
    // Without a glyph name there is nothing to look up, so the byte itself is the value.
    if (IsSymbolic() && Name.empty()) {
      Info.Value = Code;
      Set = true;
    } else {
      Info.GlyphName = Name;
    }
    if (!Set) {
      // Symbol's bytes are taken as they are unless Differences have renamed glyphs.
      Info.Value = !Symbol || HasDifferences ? uint32_t(GlyphListLookup(Name, Dingbats)) : Code;
      if (Symbol && !HasFontFile()) {
        // Symbol without an embedded file is to end as a code of Symbol's own encoding; 0 means
        // none was found, and the byte is used.
        const uint16_t S = UnicodeToSymbolCode(uint16_t(Info.Value));
        Info.Value = S != 0 ? S : Code;
      }
    }
  } else if (FontType == ftTrueType && HasEncodingTable && HasDifferences && !IsSymbolic()) {
    Info.Value = uint32_t(GlyphListLookup(Name, Dingbats));
  } else if (HasEncodingTable && !IsSymbolic()) {
    // Only a font that is not embedded, and is not Symbol, is turned into characters by glyph name
    // here; the others keep the raw code.
    Info.Value = !Symbol && EmbedState == esNotEmbedded ? uint32_t(GlyphListLookup(Name, Dingbats)) : Code;
  } else {
    Info.Value = Code;
  }
  return true;
}

std::unique_ptr<TvnPD8bitFont> TvnPD8bitFont::CreateFromFont(TvnPDDocument*, const TvnFont&, TvnPDResource*) {
  return nullptr;
}

void TvnPD8bitFont::BuildDict() {}

void TvnPD8bitFont::EmbedFontFile2(TvnPDDictionary*, const std::string&) {}

int32_t TvnPD8bitFont::GetFontFlags(const platform::TFont&) { return 0; }

// A missing processor counts as unusable, as does one reporting an error.
bool TvnPD8bitFont::ProcessorUsable() const { return FontProcessor != nullptr && FontProcessor->GetError() == 0; }

double TvnPD8bitFont::GetTextWidth(const std::string&, const platform::TFont&) { return 0; }
double TvnPD8bitFont::GetTextHeight(const std::string&, const platform::TFont&) { return 0; }
double TvnPD8bitFont::GetCharSpacing(const std::string&, const platform::TFont&) { return 0; }

}  // namespace objlib
