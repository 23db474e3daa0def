/*
 * Models simple fonts, where one byte is one character, in two directions. The long constructor
 * reads an existing font dictionary: it settles the name and metrics first, then the descriptor,
 * the glyph names and the widths, and DecodeChar answers from those tables. CreateFromFont starts
 * from a font the caller asks for, fills the writing fields, and BuildDict turns them into a
 * descriptor and a font dictionary. Widths on the reading side are fractions of an em;
 * WriteWidths, used for writing and measuring, holds thousandths.
 */
#include "objlib/model/fonts/SimpleFont.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/BuiltInFonts.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/FontValues.h"
#include "objlib/model/graphics/Matrix.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/fonts/BuiltInData.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace objlib {

// The constructor subscripts this array with the result of BuiltInFontIndex, so the order and
// number of entries must stay in step with the numbering that function uses.
const std::array<const char*, 14> StandardFontPlatformNames = {
    "CourierNew",    "CourierNewBold",    "CourierNewBoldItalic",    "CourierNewItalic",
    "Arial",         "ArialBold",         "ArialBoldItalic",         "ArialItalic",
    "Symbol",        "TimesNewRomanBold", "TimesNewRomanBoldItalic", "TimesNewRomanItalic",
    "TimesNewRoman", "ArialUnicodeMS"};

namespace simple_font_detail {

using TStdMetrics = TvnBuiltInFont;

std::unique_ptr<TStdMetrics> StandardMetrics(const std::string& Name) { return CreateBuiltInFont(Name); }

void FillVector(TEncodingVector Vector, std::array<std::string, 256>& Names) { Names = EncodingVectorNames(Vector); }

bool Contains(const std::string& Text, const char* Part) { return Text.find(Part) != std::string::npos; }

// Blanks and control characters at either end removed.
std::string Trimmed(const std::string& Text) {
  // The casts to uint8_t matter: where char is signed, a byte above 127 would compare as negative
  // and be trimmed as a blank. Text of blanks only leaves B equal to E and gives an empty string.
  size_t B = 0, E = Text.size();
  while (B < E && uint8_t(Text[B]) <= ' ') ++B;
  while (E > B && uint8_t(Text[E - 1]) <= ' ') --E;
  return Text.substr(B, E - B);
}

// Removes one occurrence at most, and leaves Text alone when Part is absent.
void EraseFirst(std::string& Text, const char* Part) {
  if (const size_t At = Text.find(Part); At != std::string::npos) Text.erase(At, std::char_traits<char>::length(Part));
}

// Only an integer object counts; a null pointer or a number stored as a real yields Default.
int32_t IntegerOr(TvnPDBaseObject* Obj, int32_t Default) {
  return Obj != nullptr && Obj->IsInteger() ? static_cast<TvnPDInteger*>(Obj)->GetValue() : Default;
}

}  // namespace simple_font_detail

using namespace simple_font_detail;

// Gives 0 when the name has no value, so callers must treat 0 as "unknown" and not as a character.
int32_t GlyphListLookup(const std::string& Name, bool Dingbats) {
  if (Name.empty()) return 0;
  if (!Dingbats) return pdfbase::GlyphListUnicode(Name);
  if (const int32_t V = pdfbase::ZapfDingbatsGlyphListUnicode(Name)) return V;
  // Latin names can turn up on a Dingbats font, where the code of the digit 4 draws a check mark
  // (U+2714) and that of the letter l a filled circle (U+25CF).
  if (Name == "four") return 0x2714;
  if (Name == "l") return 0x25CF;
  return 0;
}

// Finds the Symbol font's own code for a Unicode value by binary search, or 0 when the encoding
// has none. DecodeChar relies on that 0 to fall back to the raw byte.
uint16_t UnicodeToSymbolCode(uint16_t Value) {
  // The inverse of the Symbol encoding, made once: constant data shared by every document.
  static const std::vector<std::pair<uint16_t, uint8_t>> Inverse = [] {
    std::vector<std::pair<uint16_t, uint8_t>> Pairs;
    for (int32_t Code = 255; Code >= 0; --Code)
      if (const int32_t U = GlyphListLookup(EncodingGlyphName(evSymbol, uint8_t(Code)), false))
        Pairs.emplace_back(uint16_t(U), uint8_t(Code));
    // Stable, so the lowest code of a value shared by two codes comes first.
    std::stable_sort(Pairs.begin(), Pairs.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    return Pairs;
  }();
  if (Value == 0) return 0;
  const auto It =
      std::lower_bound(Inverse.begin(), Inverse.end(), Value, [](const auto& P, uint16_t V) { return P.first < V; });
  // lower_bound may stop at a larger value than the one sought, so equality has to be checked
  // before the code is used.
  return It != Inverse.end() && It->first == Value ? It->second : 0;
}

// Starts without a dictionary. CreateFromFont fills the fields afterwards, and BuildDict writes a
// dictionary only while Dict is null.
TvnPD8bitFont::TvnPD8bitFont(TvnPDDocument* ADoc, TvnPDResource* AResources) : TvnPDFont(ADoc, nullptr, AResources) {}

// ADict may be null, in which case each entry takes its default. The steps depend on their order:
// the encoding needs the font file and flags known from the descriptor, and widths taken from
// built-in metrics need the finished glyph names.
TvnPD8bitFont::TvnPD8bitFont(TvnPDDocument* ADoc, uint8_t AFontType, const std::string& ABaseFont,
                             const std::string& AName, TvnPDDictionary* ADict, TvnPDResource* AResources)
    : TvnPDFont(ADoc, ADict, AResources) {
  ResourceName = AName;
  BaseFont = ABaseFont;
  FontType = AFontType;
  std::string LookupName = Trimmed(BaseFont);
  // A match in either column splits the name in two: the standard name finds the metrics, while
  // BaseFont and SubstituteFace take the Windows name. Later tests on BaseFont therefore see the
  // mapped name, not the one in the dictionary.
  if (const int32_t Row = FindStdFontMapRow(LookupName); Row >= 0) {
    LookupName = StdFontMap[size_t(Row)].StandardName;
    BaseFont = SubstituteFace = StdFontMap[size_t(Row)].WindowsName;
  }
  const std::unique_ptr<TStdMetrics> M = StandardMetrics(LookupName);
  const auto TakeMetrics = [&] {
    // Built-in metrics are in thousandths of an em; the reading side keeps fractions, so 750
    // becomes 0.75.
    Ascent = M->Ascent * 0.001;
    Descent = M->Descent * 0.001;
    FontBBox = std::make_unique<TvnPDRect>(M->FontBBox->Left * 0.001, M->FontBBox->Bottom * 0.001,
                                           M->FontBBox->Right * 0.001, M->FontBBox->Top * 0.001);
  };
  if (M) {
    TakeMetrics();
  } else {
    Ascent = 0.95;
    Descent = -0.35;
    FontBBox = std::make_unique<TvnPDRect>(0, 0, 0, 0);
  }
  ReadFontDescriptor(ADict);
  // Without an embedded program the font must be drawn with a substitute, so its name is reduced
  // to a plain form that can be looked up.
  if (!FontName.empty() && !HasFontFile() && (FontType == ftTrueType || EmbedState == esNotEmbedded)) {
    // For example "CourierNewPS-BoldMT" loses its hyphen, then "PS", then "MT", and ends as
    // "CourierNewBold"; "Arial,Bold" ends as "ArialBold". The style overrides are set even if no
    // built-in font matches.
    std::string Plain;
    for (char C : FontName)
      if (C != ',' && C != '+' && C != '-') Plain += C;
    EraseFirst(Plain, "PS");
    EraseFirst(Plain, "MT");
    BoldOverride = Contains(Plain, "Bold");
    ItalicOverride = Contains(Plain, "Italic");
    if (const int32_t Std = BuiltInFontIndex(Plain); Std >= 0) FontName = StandardFontPlatformNames[size_t(Std)];
  }
  // Taken a second time because the descriptor read in between may have changed these values; for
  // a standard font with an embedded program the built-in figures win.
  if (M && HasFontFile()) TakeMetrics();
  if (!M) FontMatrix = TvnPDMatrix::CreateFromArray(ADict != nullptr ? ADict->Lookup("FontMatrix") : nullptr);

  // The encoding: a named base table, the standard font's own, or the type's default.
  std::array<std::string, 256> Table;
  bool Chosen = false;
  TvnPDBaseObject* Encoding = ADict != nullptr ? ADict->Lookup("Encoding") : nullptr;
  TvnPDDictionary* EncodingDict =
      Encoding != nullptr && Encoding->IsDict() ? static_cast<TvnPDDictionary*>(Encoding) : nullptr;
  // Tested before the Encoding entry, so a base encoding named there cannot replace the Dingbats
  // glyph names. Differences are still laid over them below.
  if (Contains(BaseFont, "ZapfDingbats")) {
    FillVector(evZapfDingbats, Table);
    HasEncodingTable = true;
    EncodingName = "WinAnsiEncoding";
    Chosen = true;
  } else if (Encoding != nullptr) {
    // Encoding may be a bare name or a dictionary holding BaseEncoding. A name not matched below
    // leaves Chosen false, and the defaults that follow apply.
    const std::string Base = EncodingDict != nullptr ? NameOf(EncodingDict->Lookup("BaseEncoding")) : NameOf(Encoding);
    if (Base == "MacRomanEncoding") {
      FillVector(evMacRoman, Table);
      HasEncodingTable = IsMacRoman = Chosen = true;
    } else if (Base == "MacExpertEncoding") {
      FillVector(evMacExpert, Table);
      Chosen = true;
    } else if (Base == "WinAnsiEncoding") {
      FillVector(evWinAnsi, Table);
      HasEncodingTable = Chosen = true;
    }
    if (Chosen) EncodingName = Base;
  }
  // The TrueType default fills in names but leaves HasEncodingTable unset, so DecodeChar keeps the
  // raw code unless Differences set it. A symbolic font of another type, with no built-in encoding
  // to use, keeps empty names, which DecodeChar also reads as "use the raw code" for Type 1 fonts.
  if (!Chosen) {
    if (M && !HasFontFile()) {
      Table = M->Encoding;
      EncodingName = M->EncodingName;
      HasEncodingTable = true;
    } else if (FontType == ftTrueType) {
      FillVector(evWinAnsi, Table);
      EncodingName = "WinAnsiEncoding";
    } else if (!IsSymbolic()) {
      FillVector(evStandard, Table);
      EncodingName = "StandardEncoding";
    }
  }
  GlyphNames = std::move(Table);

  // BaseEncodingName keeps the name of the table underneath, since EncodingName is replaced once
  // single codes are changed.
  if (TvnPDArray* Differences = EncodingDict != nullptr ? AsArray(EncodingDict->Lookup("Differences")) : nullptr) {
    HasEncodingTable = HasDifferences = true;
    BaseEncodingName = EncodingName;
    EncodingName = "CustomEncoding";
    // Wide enough that no count of names in a file can overflow it.
    int64_t Code = 0;
    // A number sets the code and each name after it takes the next one: [39 /quotesingle 96 /grave
    // /a] sets codes 39, 96 and 97. Names ahead of any number start at 0.
    for (int32_t I = 0; I < Differences->GetCount(); ++I) {
      TvnPDBaseObject* Item = Differences->Get(I);
      if (Item == nullptr) continue;
      if (Item->IsInteger()) {
        Code = static_cast<TvnPDInteger*>(Item)->GetValue();
      } else if (Item->IsName()) {
        // A name outside 0 to 255 is dropped but still counted, so that names following a negative
        // start land on their proper codes.
        if (Code >= 0 && Code <= 255) GlyphNames[size_t(Code)] = NameOf(Item);
        ++Code;
      }
    }
  }

  // Filled first, so codes outside FirstChar to LastChar, and entries that are no number, keep the
  // missing width.
  Widths.fill(MissingWidth * 0.001);
  // Both limits index 256-entry tables below, so a value outside 0 to 255 falls back to the end of
  // the full range.
  FirstChar = IntegerOr(ADict != nullptr ? ADict->Lookup("FirstChar") : nullptr, 0);
  if (FirstChar < 0 || FirstChar > 255) FirstChar = 0;
  LastChar = IntegerOr(ADict != nullptr ? ADict->Lookup("LastChar") : nullptr, 255);
  if (LastChar < 0 || LastChar > 255) LastChar = 255;
  // Type 3 widths are in the font's own glyph space, scaled by its matrix: with A = 0.01 a width
  // of 50 is 0.5 em. Other types use thousandths, where 500 gives the same.
  const double Scale = FontType == ftType3 && FontMatrix ? FontMatrix->A : 0.001;
  if (TvnPDArray* W = ADict != nullptr ? AsArray(ADict->Lookup("Widths")) : nullptr) {
    // Fixed pitch is assumed, then dropped at the first width that differs from the one at
    // FirstChar.
    Flags |= pdfFixedPitch;
    // A short array pulls LastChar in: FirstChar 32 with 100 entries ends at 131. An empty array
    // puts LastChar one below FirstChar, and the loop does not run.
    if (W->GetCount() < LastChar - FirstChar + 1) LastChar = FirstChar + W->GetCount() - 1;
    for (int32_t Code = FirstChar; Code <= LastChar; ++Code) {
      TvnPDBaseObject* Item = W->Get(Code - FirstChar);
      if (Item == nullptr || !Item->IsNumber()) continue;
      Widths[size_t(Code)] = NumberOr(Item, 0) * Scale;
      if (Widths[size_t(Code)] != Widths[size_t(FirstChar)]) Flags &= ~pdfFixedPitch;
    }
  } else if (M) {
    Widths[32] = M->GetWidth("space") * 0.001;
    for (size_t Code = 0; Code < 256; ++Code) Widths[Code] = M->GetWidth(GlyphNames[Code]) * 0.001;
  } else {
    static const char* const ByStyle[12] = {
        "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};
    // Each family takes four rows, ordered plain, italic, bold, bold italic. A serif bold italic
    // font gives 8 + 2 + 1 = 11, "Times-BoldItalic"; fixed pitch takes precedence over serif.
    const int32_t Index = (IsFixedPitch() ? 0 : (IsSerif() ? 8 : 4)) + (IsBold() ? 2 : 0) + (IsItalic() ? 1 : 0);
    if (const std::unique_ptr<TStdMetrics> S = StandardMetrics(ByStyle[Index]))
      for (size_t Code = 0; Code < 256; ++Code) Widths[Code] = S->GetWidth(GlyphNames[Code]) * 0.001;
  }
  if (const std::string* Data = GetToUnicodeData()) ToUnicode = std::make_unique<TvnPDCMapParser>(*Data);
}

TvnPD8bitFont::~TvnPD8bitFont() = default;

// Returns false only when Index is past the end of Text. What Info.Value holds depends on the
// branch taken: a Unicode value from the glyph name, a Symbol code, or the byte itself.
bool TvnPD8bitFont::DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) {
  Info = TvnCharInfo();
  if (Index >= Text.size()) return false;
  const uint8_t Code = uint8_t(Text[Index]);
  Info.Code = Code;
  Info.AdvanceX = Widths[Code];
  Info.BytesUsed = 1;
  const std::string& Name = GlyphNames[Code];
  const bool Symbol = Contains(BaseFont, "Symbol");
  const bool Dingbats = Contains(BaseFont, "ZapfDingbats");
  if (FontType == ftType1 || FontType == ftType1C || FontType == ftType1COT) {
    bool Set = false;
    if (IsSymbolic() && Name.empty()) {
      Info.Value = Code;
      Set = true;
    } else {
      Info.GlyphName = Name;
    }
    if (!Set) {
      // Symbol without Differences keeps the byte, since its codes are already those of the font.
      // In the other cases the glyph name gives a Unicode value, or 0 if the name is unknown.
      Info.Value = !Symbol || HasDifferences ? uint32_t(GlyphListLookup(Name, Dingbats)) : Code;
      // Without an embedded program, Symbol is addressed by its own codes. If Differences put
      // "alpha" on some byte, the lookup gives U+03B1 and this turns it into 0x61, the Symbol code
      // of alpha.
      if (Symbol && !HasFontFile()) {
        const uint16_t S = UnicodeToSymbolCode(uint16_t(Info.Value));
        Info.Value = S != 0 ? S : Code;
      }
    }
  } else if (FontType == ftTrueType && HasEncodingTable && HasDifferences && !IsSymbolic()) {
    Info.Value = uint32_t(GlyphListLookup(Name, Dingbats));
  } else if (HasEncodingTable && !IsSymbolic()) {
    // A font that is not embedded is drawn with another face, so it needs the Unicode value; an
    // embedded program, or Symbol, is addressed by the byte.
    Info.Value = !Symbol && EmbedState == esNotEmbedded ? uint32_t(GlyphListLookup(Name, Dingbats)) : Code;
  } else {
    Info.Value = Code;
  }
  return true;
}

namespace simple_font_detail {

// A font program a caller names is outside input too: past this it is refused.
constexpr int64_t kMaxCallerProgram = int64_t(64) << 20;

// Returns true only if the whole file was read; a file that cannot be opened, an empty one, one
// over the limit and a short read all give false.
bool ReadProgramFile(const std::string& Path, std::string& Out) {
  try {
    platform::TFileStream File(Path, platform::fmOpenRead | platform::fmShareDenyWrite);
    const int64_t Size = File.Size();
    if (Size <= 0 || Size > kMaxCallerProgram) return false;
    Out.resize(size_t(Size));
    return File.Read(Out.data(), int32_t(Size)) == int32_t(Size);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so without this clause running out of memory would
    // pass for an unreadable file.
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace simple_font_detail

platform::TFont PlatformFontOf(const TvnFont& Font) {
  platform::TFont F;
  F.Name = Font.GetName();
  F.Style = Font.GetStyle();
  F.SetSize(Font.GetSize());
  return F;
}

// Never returns null. A standard font is filled from built-in metrics; another name is measured on
// the caller's program if there is one, else on the installed font. All metrics stay in
// thousandths of an em, as the dictionary wants them.
std::unique_ptr<TvnPD8bitFont> TvnPD8bitFont::CreateFromFont(TvnPDDocument* ADoc, const TvnFont& AFont,
                                                             TvnPDResource* AResources) {
  std::unique_ptr<TvnPD8bitFont> F(new TvnPD8bitFont(ADoc, AResources));
  const platform::TFont Platform = PlatformFontOf(AFont);
  F->FontType = ftTrueType;
  std::string Program;
  // A file name settles the source: when the file cannot be read, the stream is not tried.
  if (!AFont.GetFontFileName().empty()) {
    if (ReadProgramFile(AFont.GetFontFileName(), Program)) F->SetFontData(Program);
  } else if (platform::TMemoryStream* S = AFont.GetFontStream(); S != nullptr && S->Size() > 0) {
    Program = S->AsString();
    F->SetFontData(Program);
  }
  static const char* const Encodings[] = {"WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding",
                                          "StandardEncoding", "PDFDocEncoding"};
  // Only the low seven bits choose the encoding, so 0x81 and 1 both give "MacRomanEncoding". A
  // number past the end of the list leaves WriteEncodingName as it was.
  if (const uint8_t E = AFont.GetEncoding() & 0x7F; E < std::size(Encodings)) F->WriteEncodingName = Encodings[E];

  if (const auto M = StandardMetrics(AFont.GetName())) {
    F->BaseFont = AFont.GetName();
    F->Flags = GetFontFlags(Platform);
    F->GlyphNames = M->Encoding;
    F->FontBBox = M->FontBBox->FreeCopy();
    F->Ascent = M->Ascent;
    F->Descent = M->Descent;
    F->FirstChar = 32;
    F->LastChar = 255;
    // A code without a glyph in the font writes 0, not the table's -1 for a missing name.
    for (size_t Code = 0; Code < 256; ++Code) F->WriteWidths[Code] = std::max(0.0, M->GetWidth(F->GlyphNames[Code]));
    // Makes GetTextWidth add up WriteWidths. This branch returns before a processor is made, so
    // there is nothing else to measure on but the platform.
    F->BuiltInWidths = true;
    // Symbol and ZapfDingbats have no Latin glyphs: a reader draws them only through their own
    // encoding, which a Type 1 standard font without /Encoding takes.
    if (AFont.GetName() == "Symbol" || AFont.GetName() == "ZapfDingbats") {
      F->FontType = ftType1;
      F->WriteEncodingName.clear();
      F->Flags = pdfSymbolic;
      // Sends EncodeText through OwnCodes, filled just below with the code of each Unicode value
      // that fits one UTF-16 unit.
      F->BuiltInEncoding = true;
      const bool Dingbats = AFont.GetName() == "ZapfDingbats";
      for (int32_t Code = 255; Code >= 0; --Code)  // downwards, so the lowest code of a shared value wins
        if (const int32_t U = GlyphListLookup(F->GlyphNames[size_t(Code)], Dingbats); U > 0 && U <= 0xFFFF)
          F->OwnCodes[char16_t(U)] = uint8_t(Code);
    }
    return F;
  }
  // A program the caller gives is what the font is measured on; else the installed font.
  uint8_t Error = 0;
  F->FontProcessor = Program.empty() ? std::make_unique<TvnFontProcessor>(Platform, Error)
                                     : std::make_unique<TvnFontProcessor>(Program, 0, Platform.GetSize(), Error);
  // Kept on the document because ProcessorUsable reads it back before measuring.
  if (ADoc != nullptr) ADoc->SetFontProcessorError(Error);
  // The font goes back with no BaseFont, which BuildDict takes as a sign to write nothing.
  if (Error != 0) return F;
  const TvnFontProcessor& P = *F->FontProcessor;
  F->BaseFont = P.PostScriptName;
  F->Flags = P.Flags;
  F->FontBBox = std::make_unique<TvnPDRect>(P.FontBBox[0], P.FontBBox[1], P.FontBBox[2], P.FontBBox[3]);
  F->ItalicAngle = P.ItalicAngle;
  F->Ascent = P.Ascent;
  F->Descent = P.Descent;
  F->StemV = P.StemV;
  F->UnderlinePosition = P.UnderlinePosition;
  F->UnderlineThickness = P.UnderlineThickness;
  F->FirstChar = P.FirstChar;
  F->LastChar = P.LastChar;
  F->MissingWidth = P.MissingWidth();
  // Codes past the end of the processor's table are written as 0.
  for (size_t Code = 0; Code < 256; ++Code) F->WriteWidths[Code] = Code < P.Widths.size() ? P.Widths[Code] : 0;
  return F;
}

// Adds the descriptor before the font dictionary, which refers to it by number. Later calls do
// nothing, because Dict is set at the end.
void TvnPD8bitFont::BuildDict() {
  // A font without a name (its processor failed) is no font to write.
  if (Dict != nullptr || Document == nullptr || Document->GetBaseDoc() == nullptr || BaseFont.empty()) return;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t DescriptorNum = Base->NewObjectNumber();
  auto Descriptor = std::make_unique<TvnPDDictionary>(Base, DescriptorNum, 0);
  // The pointer is taken before ownership moves to the base document, and the entries are added
  // through it afterwards.
  TvnPDDictionary* D = Descriptor.get();
  Base->AddNewObject(std::move(Descriptor));
  D->Add("Type", NameValue("FontDescriptor"));
  D->Add("FontName", NameValue(BaseFont));
  D->Add("Flags", IntegerValue(Flags));
  auto Box = std::make_unique<TvnPDArray>(Base);
  for (double V : {FontBBox->Left, FontBBox->Bottom, FontBBox->Right, FontBBox->Top}) Box->Add(RealValue(V));
  D->Add("FontBBox", std::move(Box));
  D->Add("ItalicAngle", IntegerValue(ItalicAngle));
  D->Add("Ascent", RealValue(Ascent));
  D->Add("Descent", RealValue(Descent));
  D->Add("StemV", RealValue(StemV));
  D->Add("MissingWidth", IntegerValue(MissingWidth));
  // A copy is passed because EmbedFontFile2 ends by calling SetFontData, which may replace the
  // bytes Program points to.
  if (const std::string* Program = GetFontFileStream()) EmbedFontFile2(D, std::string(*Program));

  const int32_t FontNum = Base->NewObjectNumber();
  auto FontDict = std::make_unique<TvnPDDictionary>(Base, FontNum, 0);
  TvnPDDictionary* FD = FontDict.get();
  Base->AddNewObject(std::move(FontDict));
  FD->Add("Type", NameValue("Font"));
  FD->Add("Subtype", NameValue(FontTypeSubtype(FontType)));
  if (!ResourceName.empty()) FD->Add("Name", NameValue(ResourceName));
  FD->Add("BaseFont", NameValue(BaseFont));
  if (!WriteEncodingName.empty()) FD->Add("Encoding", NameValue(WriteEncodingName));
  // Clamping keeps the subscripts inside WriteWidths, and the array gets one entry per code: 32 to
  // 255 writes 224 widths.
  const int32_t First = std::clamp(FirstChar, 0, 255), Last = std::clamp(LastChar, 0, 255);
  FD->Add("FirstChar", IntegerValue(First));
  FD->Add("LastChar", IntegerValue(Last));
  auto W = std::make_unique<TvnPDArray>(Base);
  for (int32_t Code = First; Code <= Last; ++Code) W->Add(RealValue(WriteWidths[size_t(Code)]));
  FD->Add("Widths", std::move(W));
  FD->Add("FontDescriptor", std::make_unique<TvnPDIndirectRef>(DescriptorNum, 0));
  Dict = FD;
}

// Writes each distinct program once per document. The SHA-256 digest of its bytes is the key, so
// fonts with identical programs share one stream object.
void TvnPD8bitFont::EmbedFontFile2(TvnPDDictionary* Descriptor, const std::string& Data) {
  if (Descriptor == nullptr || Document == nullptr || Document->GetBaseDoc() == nullptr) return;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  pdfbase::TSHA256Digest Digest;
  pdfbase::SHA256Digest(Data.data(), Data.size(), Digest);
  if (const int32_t Known = Document->GetEmbeddedProgram(Digest); Known > 0) {
    // The recorded number is trusted only if it still fetches a stream; otherwise a new stream is
    // written below and its number replaces the old one for this digest.
    if (const TvnPDBaseObject* Stream = Base->FetchObject(Known); Stream != nullptr && Stream->IsStream()) {
      Descriptor->SetValue("FontFile2", std::make_unique<TvnPDIndirectRef>(Known, 0));
      SetFontData(Data);
      return;
    }
  }
  const int32_t Num = Base->NewObjectNumber();
  Document->SetEmbeddedProgram(Digest, Num);
  auto StreamDict = std::make_shared<TvnPDDictionary>(Base);
  // Length1 is the size of the program once decoded. No filter is set here, so both lengths are
  // the plain byte count, capped at what an int32_t can hold.
  StreamDict->Add("Length1", IntegerValue(int32_t(std::min<size_t>(Data.size(), INT32_MAX))));
  StreamDict->Add("Length", IntegerValue(int32_t(std::min<size_t>(Data.size(), INT32_MAX))));
  auto* Bytes = new TvnMemoryStream;
  Bytes->WriteString(Data);
  Bytes->Reset();
  Base->AddNewObject(TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(StreamDict), Num, 0, false));
  Descriptor->SetValue("FontFile2", std::make_unique<TvnPDIndirectRef>(Num, 0));
  SetFontData(Data);
}

// Derives descriptor flags from the metrics of the face the platform selects. If no metrics can be
// had, the font counts as nonsymbolic.
int32_t TvnPD8bitFont::GetFontFlags(const platform::TFont& Font) {
  platform::TFont Asked = Font;
  // Without the symbol character set in the request, GDI's font mapper may select a text face in
  // place of Symbol.
  if (Font.Name == "Symbol") Asked.Charset = platform::gdi::SYMBOL_CHARSET;
  platform::gdi::TScopedFontDC Dc(Asked);
  platform::gdi::TEXTMETRICA Tm;
  if (Dc.Dc() == 0 || !platform::gdi::GetTextMetricsA(Dc.Dc(), &Tm)) return pdfNonsymbolic;
  const bool Symbol = Tm.tmCharSet == platform::gdi::SYMBOL_CHARSET;
  int32_t Flags = 0;
  // The Windows bit reads backwards: it is set for variable pitch, so a clear bit means fixed
  // pitch.
  if ((Tm.tmPitchAndFamily & 1) == 0) Flags |= pdfFixedPitch;
  if (Tm.tmPitchAndFamily & 16) Flags |= pdfSerif;
  if (Symbol) Flags |= pdfSymbolic;
  if (Tm.tmPitchAndFamily & 64) Flags |= pdfScript;
  // Exactly one of symbolic and nonsymbolic is set, as a PDF descriptor requires.
  if (!Symbol) Flags |= pdfNonsymbolic;
  if (Font.Style & platform::TFont::fsItalic) Flags |= pdfItalic;
  return Flags;
}

// A font without a document is judged by its own processor alone; otherwise an error recorded on
// the document also sends measuring to the platform.
bool TvnPD8bitFont::ProcessorUsable() const {
  return FontProcessor != nullptr && FontProcessor->GetError() == 0 &&
         (Document == nullptr || Document->GetFontProcessorError() == 0);
}

double TvnPD8bitFont::GetTextWidth(const std::string& Text, const platform::TFont& Font) {
  // No installed face has a standard font's name (the platform would measure a stand-in of other
  // widths, and the underline and spacing would miss the text as drawn).
  if (BuiltInWidths) {
    double Sum = 0;
    for (char C : Text) Sum += WriteWidths[uint8_t(C)];
    // Thousandths of an em times points: four characters of 500 at 12 points give 2000 * 12 / 1000
    // = 24 points.
    return Sum * Font.GetSize() / 1000;
  }
  // Widened first, because the processor's 8-bit form takes a byte as its Unicode value: 0x80 is
  // the euro sign in Windows-1252, U+20AC, and would be measured as U+0080.
  if (ProcessorUsable()) return FontProcessor->GetTextWidthW(pdfbase::Windows1252ToWide(Text));
  double W = 0, H = 0;
  GetTextExtent(Text, Font.Name, Font.GetSize(), Font.Style, W, H);
  // The extent is in pixels, taken at 96 to the inch, and a point is 1/72 inch: 20 pixels become
  // 15 points.
  return W * 0.75;
}

// Text matters only on the platform route. Standard fonts made by CreateFromFont have no
// processor, so they take that route too.
double TvnPD8bitFont::GetTextHeight(const std::string& Text, const platform::TFont& Font) {
  if (ProcessorUsable()) return FontProcessor->GetTextHeight();
  double W = 0, H = 0;
  GetTextExtent(Text, Font.Name, Font.GetSize(), Font.Style, W, H);
  return H * 0.75;
}

// With a built-in encoding, a character found in OwnCodes becomes that code and another goes
// through Windows-1252. In Symbol, U+03B1 gives 0x61, and a plain "a", which Symbol has no glyph
// for, gives the same byte and so also draws alpha.
std::string TvnPD8bitFont::EncodeText(const std::u16string& Text) const {
  if (!BuiltInEncoding) return pdfbase::WideToWindows1252(Text);
  std::string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) {
    const auto It = OwnCodes.find(C);
    if (It != OwnCodes.end())
      Out += char(It->second);
    else
      Out += pdfbase::WideToWindows1252(std::u16string(1, C));
  }
  return Out;
}

// Bytes are read as Windows-1252 and encoded again for the font: the multiplication sign, 0xD7,
// becomes 0xB4 in Symbol. Fonts without a built-in encoding take the bytes unchanged.
std::string TvnPD8bitFont::EncodeAnsiText(std::string_view Text) const {
  if (!BuiltInEncoding) return std::string(Text);
  return EncodeText(pdfbase::Windows1252ToWide(std::string(Text)));
}

// The extra space per character that makes text drawn with the written widths as wide as
// GetTextWidth measures it. If four characters measure 25 points and their written widths come to
// 24, each gets 0.25. Bytes of Text index WriteWidths directly, so it must already be in the
// font's encoding.
double TvnPD8bitFont::GetCharSpacing(const std::string& Text, const platform::TFont& Font) {
  if (Text.empty()) return 0;
  double Sum = 0;
  for (char C : Text) Sum += WriteWidths[uint8_t(C)];
  const double PdfWidth = Sum * Font.GetSize() / 1000;
  const double Diff = GetTextWidth(Text, Font) - PdfWidth;
  // Differences below 0.0001 point are rounding noise and count as none. With built-in widths both
  // sums are the same, so the result is 0.
  return std::fabs(Diff) >= 0.0001 ? Diff / double(Text.size()) : 0;
}

}  // namespace objlib
