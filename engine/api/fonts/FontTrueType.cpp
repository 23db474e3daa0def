// Installed fonts written as simple TrueType fonts under a Windows code page, embedded whole or not.
#include <algorithm>
#include <cstdlib>

#include "engine/api/fonts/Font.h"
#include "engine/api/fonts/InstalledFont.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/win32/locale/CodePages.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

struct TCodePageCharset {
  int32_t CodePage;
  uint8_t Charset;
};
// Each code page is listed once, though several may share a character set, as 437, 850 and 852 do.
constexpr TCodePageCharset kCodePageCharsets[] = {
    {437, 255},  {850, 255}, {852, 255},  {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},  {1250, 238},
    {1251, 204}, {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130},
};

// Fills the digits from the right, padding with zeros and dropping what does not fit: 0x41 in four
// digits is "0041", and 0x12345 is "2345".
std::string Hex(uint32_t Value, int Digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Text(size_t(Digits), '0');
  for (int i = Digits - 1; i >= 0; --i, Value >>= 4) Text[size_t(i)] = kDigits[Value & 15];
  return Text;
}

std::string Trimmed(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  // Blank text has to leave here, as substr would throw when given npos as its start.
  if (First == std::string::npos) return std::string();
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

bool EndsWith(const std::string& Text, const std::string& End) {
  // The size test must come first, since the subtraction would wrap round for a Text shorter than
  // End.
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

}  // namespace

// The code page is cut off before the style is looked for, because the style must end the name to
// be seen. "Arial [Bold] {1251}" first gives code page 1251 and "Arial [Bold]", then family
// "Arial" with Bold set. Text after the closing brace is dropped; with no closing brace the name
// stays whole and CodePage stays -1.
TTrueTypeFontName ParseTrueTypeFontName(const std::string& Name) {
  TTrueTypeFontName Result;
  Result.Family = Name;
  const size_t Open = Name.find('{');
  if (Open != std::string::npos) {
    const size_t Close = Name.find('}', Open + 1);
    if (Close != std::string::npos) {
      const std::string Digits = Name.substr(Open + 1, Close - Open - 1);
      char* End = nullptr;
      const long Value = std::strtol(Digits.c_str(), &End, 10);
      // Braces holding nothing, trailing letters or a number outside 0 to 65535 give 0, not -1.
      // The difference matters in SetupTrueTypeFont, where -1 selects plain WinAnsiEncoding and 0
      // counts as a code page that was given.
      Result.CodePage = !Digits.empty() && End != nullptr && *End == '\0' && Value >= 0 && Value < 65536 ? Value : 0;
      Result.Family = Trimmed(Name.substr(0, Open));
    }
  }
  // The match is case-sensitive and needs the blank before the bracket. At most one suffix is
  // taken off, so "Arial [Bold] [Italic]" leaves the family "Arial [Bold]" with Italic set.
  for (const auto& [Suffix, Bold, Italic] : {std::tuple{" [Bold]", true, false}, std::tuple{" [Italic]", false, true},
                                             std::tuple{" [BoldItalic]", true, true}})
    if (EndsWith(Result.Family, Suffix)) {
      Result.Family.resize(Result.Family.size() - std::char_traits<char>::length(Suffix));
      Result.Bold = Bold;
      Result.Italic = Italic;
      break;
    }
  return Result;
}

uint8_t CodePageCharset(int32_t CodePage) {
  for (const TCodePageCharset& E : kCodePageCharsets)
    if (E.CodePage == CodePage) return E.Charset;
  return 1;
}

std::string CodePageDifferences(int32_t CodePage) {
  for (int32_t i = 0; i < fontdata::CodePageDifferencesCount; ++i)
    if (fontdata::CodePageDifferencesTable[i].CodePage == CodePage) return fontdata::CodePageDifferencesTable[i].Text;
  return std::string();
}

// Walks Differences as BuildEncodingMap does, but writes the opposite direction, from code to
// character: [128 /Euro] gives the line "<80> <20AC>". Codes that Differences does not name get no
// line.
std::string TPDFFont::BuildSimpleToUnicode(const TPDFArray* Differences) const {
  std::string Lines;
  // Names are counted while the lines are gathered, because the count has to stand before
  // beginbfchar and so ahead of the lines themselves.
  int32_t Names = 0;
  int64_t Code = 0;
  for (int32_t i = 0; Differences != nullptr && i < Differences->GetCount(); ++i) {
    const TPDFObject* Item = Differences->GetItem(i);
    if (Item == nullptr) continue;
    if (Item->Kind == 'n') {
      Code = int64_t(std::clamp(static_cast<const TPDFNumeric*>(Item)->Value, -1.0, 256.0));
    } else if (Item->Kind == 'N') {
      Lines += "<" + Hex(uint32_t(Code & 255), 2) + "> <" +
               Hex(GlyphNameToUnicode(static_cast<const TPDFName*>(Item)->Text), 4) + ">\r\n";
      ++Names;
      ++Code;
    }
  }
  return "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
         "<< /Registry (Adobe)\r\n/Ordering ()\r\n/Supplement 0\r\n>> def\r\n/CMapName /Adobe--000 def\r\n"
         "/CMapType 2 def\r\n1 begincodespacerange\r\n<00> <FF>\r\nendcodespacerange\r\n" +
         std::to_string(Names) + " beginbfchar\r\n" + Lines +
         "\r\nendbfchar\r\nendcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
}

TPDFDictionary* TPDFFont::NewFontDescriptor(const gdi::OUTLINETEXTMETRICA& M, const std::string& FontName,
                                            int32_t CapHeight) {
  const gdi::TEXTMETRICA& T = M.otmTextMetrics;
  const bool Symbolic = T.tmCharSet == gdi::SYMBOL_CHARSET;
  // The GDI flag is named the wrong way round: the bit is set for variable-pitch fonts, so a clear
  // bit means fixed pitch.
  const bool FixedPitch = (T.tmPitchAndFamily & gdi::TMPF_FIXED_PITCH) == 0;
  FontBox = {M.otmrcFontBox.left, M.otmrcFontBox.top, M.otmrcFontBox.right, M.otmrcFontBox.bottom};
  TPDFDictionary* Descriptor = Structure->NewDictionary();
  Descriptor->SetValue("Type", Structure->NewName("FontDescriptor"));
  Descriptor->SetValue("FontName", Structure->NewName(FontName));
  // A PDF rectangle runs left, bottom, right, top, while FontBox holds top second and bottom
  // fourth, hence the order 0, 3, 2, 1.
  Descriptor->SetValue(
      "FontBBox", Structure->ParseObject("[" + std::to_string(FontBox[0]) + " " + std::to_string(FontBox[3]) + " " +
                                         std::to_string(FontBox[2]) + " " + std::to_string(FontBox[1]) + "]"));
  // The symbolic (4) and nonsymbolic (32) flags exclude each other, so exactly one is written. A
  // fixed-pitch text font gets 32 + 1 = 33.
  Descriptor->SetValue("Flags", Structure->NewNumeric((Symbolic ? 4 : 32) + (FixedPitch ? 1 : 0)));
  Descriptor->SetValue("MissingWidth", Structure->NewNumeric(750));
  Descriptor->SetValue("StemV", Structure->NewNumeric(0));
  // GDI gives the angle in tenths of a degree, so -120 is written as -12.
  Descriptor->SetValue("ItalicAngle", Structure->NewNumeric(M.otmItalicAngle / 10.0));
  Descriptor->SetValue("CapHeight", Structure->NewNumeric(CapHeight));
  Descriptor->SetValue("Ascent", Structure->NewNumeric(M.otmAscent));
  // Made negative whichever sign the metrics carry, since PDF measures the descent upwards from
  // the baseline: 212 and -212 both give -212.
  Descriptor->SetValue("Descent", Structure->NewNumeric(-std::abs(M.otmDescent)));
  Descriptor->SetValue("MaxWidth", Structure->NewNumeric(T.tmMaxCharWidth));
  Descriptor->SetValue("AvgWidth", Structure->NewNumeric(T.tmAveCharWidth));
  return Descriptor;
}

void TPDFFont::TakeTextMetrics(const gdi::OUTLINETEXTMETRICA& M) {
  const gdi::TEXTMETRICA& T = M.otmTextMetrics;
  Ascent = M.otmAscent;
  Descent = -std::abs(M.otmDescent);
  TextAscent = T.tmAscent;
  // GDI gives tmDescent as a positive distance below the baseline; the font keeps both descents
  // negative.
  TextDescent = -std::abs(T.tmDescent);
  InternalLeading = T.tmInternalLeading;
  ExternalLeading = T.tmExternalLeading;
  // In GDI tmHeight is tmAscent plus tmDescent, so this need not be the 1000 that
  // SetupStandardFont stores.
  EmHeight = T.tmHeight;
  AverageWidth = T.tmAveCharWidth;
}

// Every refusal comes before the first object is made, so a false result leaves the document's
// objects as they were. BaseFontName, and FaceName once a font is found, have changed by then.
// After that the objects are registered from the inside out: font program, descriptor, then the
// font dictionary, each needing the reference of the one before.
bool TPDFFont::SetupTrueTypeFont(const std::string& AFamilyName, bool AEmbed, bool /*Subset*/, bool UseKerning) {
  BaseFontName = AFamilyName;
  const TTrueTypeFontName Name = ParseTrueTypeFontName(AFamilyName);
  // Without a code page the default character set, 1, is asked for.
  const uint8_t CharacterSet = Name.CodePage >= 0 ? CodePageCharset(Name.CodePage) : 1;
  TInstalledWritingFont Installed(Name.Family, Name.Bold, Name.Italic, CharacterSet, Diagnostics);
  if (!Installed.Found()) return false;
  FaceName = Installed.Face();
  gdi::OUTLINETEXTMETRICA M;
  // A face without sfnt data (Type 1) has nothing to measure or embed.
  if (!Installed.ReadMetrics(M)) return false;
  // A licence that forbids embedding is refused whatever subsetting was asked for: the whole font
  // would be embedded anyway.
  if (AEmbed && (M.otmfsType & gdi::LICENSE_NOEMBEDDING) != 0) return false;

  std::string Codes(256, '\0');
  // Each byte stands for itself, so a single call below fetches the glyphs of all 256 codes.
  for (int c = 0; c < 256; ++c) Codes[size_t(c)] = char(c);
  std::vector<gdi::WORD> Glyphs(256, 0xFFFF);
  gdi::GetGlyphIndicesA(Installed.Dc(), Codes.data(), 256, Glyphs.data(), gdi::GGI_MARK_NONEXISTING_GLYPHS);
  GlyphToCharTable.fill(0xFFFF);
  for (int c = 0; c < 256; ++c)
    if (Glyphs[size_t(c)] < 256) GlyphToCharTable[Glyphs[size_t(c)]] = uint16_t(c);

  KerningPairs.clear();
  if (UseKerning) {
    // With no buffer the call returns the number of pairs; the second call fills them in, and
    // resizing to its result drops entries it did not fill.
    std::vector<gdi::KERNINGPAIR> Pairs(gdi::GetKerningPairsA(Installed.Dc(), 0, nullptr));
    Pairs.resize(gdi::GetKerningPairsA(Installed.Dc(), gdi::DWORD(Pairs.size()), Pairs.data()));
    // Sorting by first and then second code gives the ascending Key order that KerningPairs
    // promises, as Key holds the first code in its upper half.
    std::stable_sort(Pairs.begin(), Pairs.end(), [](const gdi::KERNINGPAIR& A, const gdi::KERNINGPAIR& B) {
      return A.wFirst != B.wFirst ? A.wFirst < B.wFirst : A.wSecond < B.wSecond;
    });
    for (const gdi::KERNINGPAIR& P : Pairs)
      KerningPairs.push_back({int32_t(P.wFirst) << 16 | P.wSecond, -P.iKernAmount});
  }

  // Stays null when no font program is written; the descriptor then gets no FontFile2 and Kind
  // stays fontTrueType.
  TPDFIndRef* FileRef = nullptr;
  Kind = fontTrueType;
  if (AEmbed) {
    if (!Installed.HasTrueTypeOutlines()) {
      // CFF outlines do not belong in FontFile2; the font is written unembedded instead.
      if (Diagnostics != nullptr)
        Diagnostics->Add(TPDFDiagnosticKind::UnsupportedSkipped, 0, 0, -1,
                         "font \"" + FaceName + "\" has CFF outlines and is written without its program");
    } else {
      const std::string Bytes = Installed.FontBytes();
      TPDFStream* File = Structure->NewStreamWith("", Structure->NewDictionary());
      if (CompressFontFile) {
        File->SetData(pdfbase::FlateCompress(Bytes));
        File->Dict->SetValue("Filter", Structure->NewName("FlateDecode"));
      } else {
        File->SetData(Bytes);
      }
      // PDF defines Length1 as the length of the font program before compression, so it is taken
      // from Bytes and not from the stream's data.
      File->Dict->SetValue("Length1", Structure->NewNumeric(double(Bytes.size())));
      FileRef = Register(File);
      Kind = fontTrueTypeEmbedded;
    }
  }

  const gdi::TEXTMETRICA& T = M.otmTextMetrics;
  // Built from the family asked for, not from FaceName, even when another face was substituted.
  // "Courier New [Bold]" becomes "CourierNew,Bold".
  std::string PdfName;
  for (char C : Name.Family)
    if (C != ' ') PdfName += C;
  if (Name.Bold || Name.Italic) PdfName += Name.Bold && Name.Italic ? ",BoldItalic" : Name.Bold ? ",Bold" : ",Italic";
  const bool Symbolic = T.tmCharSet == gdi::SYMBOL_CHARSET;
  // The text ascent serves as the CapHeight of a simple font.
  TPDFDictionary* Descriptor = NewFontDescriptor(M, PdfName, T.tmAscent);
  if (FileRef != nullptr) Descriptor->SetValue("FontFile2", FileRef);
  TakeTextMetrics(M);
  TPDFIndRef* DescriptorRef = Register(Descriptor);

  FontDictionary = Structure->NewDictionary();
  FontDictionary->SetValue("Type", Structure->NewName("Font"));
  FontDictionary->SetValue("Subtype", Structure->NewName("TrueType"));
  FontDictionary->SetValue("BaseFont", Structure->NewName(PdfName));
  // A symbol font comes first, even if a code page was given: its codes map to themselves and no
  // Encoding entry is written. Otherwise a name without a code page gets WinAnsiEncoding by name,
  // and one with a code page gets an Encoding dictionary that can carry Differences.
  if (Symbolic) {
    CharMap = std::make_unique<TVarnettePDFLibraryCMap>();
    CharMap->AddCodeSpaceRange(0, 255, 1);
    for (uint32_t c = 0; c < 256; ++c) CharMap->AddMapping(kCharMapUnicodeKind, c, {uint8_t(c)});
  } else if (Name.CodePage < 0) {
    FontDictionary->SetValue("Encoding", Structure->NewName("WinAnsiEncoding"));
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  } else {
    TPDFDictionary* Encoding = Structure->NewDictionary();
    Encoding->SetValue("Type", Structure->NewName("Encoding"));
    Encoding->SetValue("BaseEncoding", Structure->NewName("WinAnsiEncoding"));
    const std::string DifferencesText = CodePageDifferences(Name.CodePage);
    CharMap = std::make_unique<TVarnettePDFLibraryCMap>();
    if (!DifferencesText.empty()) {
      TPDFObject* Parsed = Structure->ParseObject(DifferencesText);
      TPDFArray* Differences = Parsed != nullptr ? Parsed->AsArray() : nullptr;
      // One parsed array serves three uses: it is written into the Encoding, gives CharMap its way
      // from character to code, and gives the ToUnicode stream the way back. Text that does not
      // parse to an array leaves all three out.
      if (Differences != nullptr) {
        Encoding->SetValue("Differences", Differences);
        BuildEncodingMap("WinAnsiEncoding", Differences);
        TPDFStream* ToUnicode = Structure->NewStreamWith("", Structure->NewDictionary());
        ToUnicode->SetData(BuildSimpleToUnicode(Differences));
        FontDictionary->SetValue("ToUnicode", Register(ToUnicode));
      }
    }
    FontDictionary->SetValue("Encoding", Encoding);
  }

  FirstChar = T.tmFirstChar;
  // Keeps LastChar from falling below FirstChar, so the size of Widths is at least 1; 32 to 255
  // gives 224 entries.
  LastChar = std::max<int32_t>(T.tmLastChar, FirstChar);
  FontDictionary->SetValue("FirstChar", Structure->NewNumeric(FirstChar));
  FontDictionary->SetValue("LastChar", Structure->NewNumeric(LastChar));
  // 1252 is the Windows code page that goes with WinAnsiEncoding, used when the name gives none.
  const uint32_t CodePage = Name.CodePage < 0 ? 1252 : uint32_t(Name.CodePage);
  Widths.assign(size_t(LastChar - FirstChar + 1), 0);
  std::string WidthsText = "[";
  for (int32_t c = FirstChar; c <= LastChar; ++c) {
    const char Byte = char(c);
    char16_t U = 0;
    // Finds the character the byte stands for, as widths of text fonts are asked for by character.
    // Under code page 1251 byte 0xC0 becomes U+0410. Symbol fonts, and bytes that do not convert,
    // keep the code's own value.
    if (Symbolic || platform::win32::MultiByteToWideChar(CodePage, 0, &Byte, 1, &U, 1) != 1) U = char16_t(c);
    int32_t W = 0;
    if (Symbolic)
      gdi::GetCharWidthA(Installed.Dc(), uint32_t(c), uint32_t(c), &W);
    else
      gdi::GetCharWidthW(Installed.Dc(), U, U, &W);
    Widths[size_t(c - FirstChar)] = W;
    // Widths goes by code because the PDF array does, but the lookup goes by character because
    // GetCharWidth searches it with one. Byte 0xC0 under 1251 is thus stored at 0xC0 - FirstChar
    // in Widths and under 0x0410 here. Symbol fonts and code page 0 are entered by code.
    WidthLookup.Add(Name.CodePage == 0 || Symbolic ? uint16_t(c) : uint16_t(U), W);
    WidthsText += " " + std::to_string(W);
  }
  FontDictionary->SetValue("Widths", Structure->ParseObject(WidthsText + " ]"));
  FontDictionary->SetValue("FontDescriptor", DescriptorRef);
  // Registered last, when the dictionary has all its entries; FontRef is the reference to this
  // dictionary.
  FontRef = Register(FontDictionary);
  return true;
}

}  // namespace engine
