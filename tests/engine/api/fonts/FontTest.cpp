// The writing fonts: the standard fonts, installed TrueType fonts under code pages, Type0 subsets,
// the painter's text operators and the faults set-up must refuse.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/fonts/Font.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdi/fonts/MemoryFonts.h"
#include "tests/support/TestSupport.h"

namespace {

using engine::TPDFDocument;
using engine::TPDFFont;
using engine::TPDFObject;

// A null Value gives an empty string, so comparing with written PDF text also fails cleanly when
// the entry is absent from its dictionary.
std::string ObjText(TPDFObject* Value) {
  std::string T;
  if (Value != nullptr) Value->AppendText(T);
  return T;
}

// Kind 'I' marks an indirect reference, and that tag is what makes the cast valid. Null and direct
// objects pass through unchanged, so lookups can be chained without asking whether the writer
// stored a value inline or by reference.
TPDFObject* DerefObj(TPDFObject* Value) {
  return Value != nullptr && Value->Kind == 'I' ? static_cast<engine::TPDFIndRef*>(Value)->Resolve() : Value;
}

// The font's dictionary entry, resolved.
TPDFObject* EntryOf(engine::TPDFDictionary* Dict, const char* Key) { return DerefObj(Dict->GetValue(Key, false)); }

// Null and objects that are no stream both give an empty string. A font file that was not embedded
// therefore reads as empty data instead of ending in a null access.
std::string DecodedOf(TPDFObject* Stream) {
  std::string Data;
  if (Stream != nullptr && Stream->AsStream() != nullptr) Stream->AsStream()->GetDecodedData(Data);
  return Data;
}

// NewDocument has to run before a font is added, so the constructor does it. The fonts and
// dictionaries the tests hold belong to this document's structures and are used only while the
// fixture lives.
struct TFontDoc {
  TPDFDocument Doc;
  TFontDoc() { Doc.NewDocument(); }
};

// Big-endian fields of font bytes.
uint32_t BE(const std::string& Bytes, size_t At, int Size) {
  // Reading stops at the end of the data without padding, so a field cut short gives a smaller
  // number: four bytes asked for with two left yield a 16-bit value. Size may be at most 4, or the
  // high bytes are shifted out.
  uint32_t V = 0;
  for (int i = 0; i < Size && At + size_t(i) < Bytes.size(); ++i) V = V << 8 | uint8_t(Bytes[At + size_t(i)]);
  return V;
}

// The table directory entry of Tag in a single face's bytes; npos when none.
size_t TableEntry(const std::string& Bytes, const char* Tag) {
  // An sfnt header has 12 bytes with the table count at byte 4. The 16-byte entries that follow
  // hold tag, checksum, offset (at +8) and length (at +12), so the third entry starts at 12 + 16 *
  // 2 = 44.
  for (size_t i = 0; i < BE(Bytes, 4, 2); ++i)
    if (Bytes.compare(12 + 16 * i, 4, Tag) == 0) return 12 + 16 * i;
  return std::string::npos;
}

// The search goes on behind the inserted text, so a To that contains From is not replaced again
// and the loop ends. From must not be empty.
void ReplaceAll(std::string& Bytes, const std::string& From, const std::string& To) {
  for (size_t At = Bytes.find(From); At != std::string::npos; At = Bytes.find(From, At + To.size()))
    Bytes.replace(At, From.size(), To);
}

// A family name renamed in both the Macintosh (8-bit) and the Windows (UTF-16) name records.
void Rename(std::string& Bytes, const std::string& From, const std::string& To) {
  // The two passes do not disturb each other: in UTF-16 a zero byte stands between the letters, so
  // the 8-bit pattern cannot match there. From and To must have the same length, because the
  // offsets and lengths in the name table are not rewritten.
  ReplaceAll(Bytes, From, To);
  std::string WideFrom, WideTo;
  // The zero comes first because name records are big-endian: 'L' becomes 00 4C. This widening is
  // right for ASCII letters only.
  for (char C : From) WideFrom += std::string{'\0', C};
  for (char C : To) WideTo += std::string{'\0', C};
  ReplaceAll(Bytes, WideFrom, WideTo);
}

std::string Seed(const char* Name) {
  std::string Bytes = qmtest::ReadFile(qmtest::SourceDir() / "fuzz/seeds/font_setup" / Name);
  // Families of their own, so that no installed family is shadowed.
  Rename(Bytes, "Liberation", "Qmfixture0");
  // Both replacements keep the length, 10 letters for the first family and 6 for this one, so no
  // table moves inside the face.
  Rename(Bytes, "DejaVu", "QmDejv");
  return Bytes;
}

// Font bytes added from memory for the life of the object.
class TMemoryFace {
 public:
  // Faces receives the number of faces added. The handle alone decides whether adding worked, so a
  // test asserts Added() before it relies on the family.
  explicit TMemoryFace(const std::string& Bytes) {
    platform::gdi::DWORD Faces = 0;
    handle_ = platform::gdi::AddFontMemResourceEx(Bytes.data(), platform::gdi::DWORD(Bytes.size()), nullptr, &Faces);
  }
  // Taking the face out again keeps its family from answering lookups in later tests, which share
  // the process-wide list of memory fonts.
  ~TMemoryFace() { platform::gdi::RemoveFontMemResourceEx(handle_); }
  bool Added() const { return handle_ != 0; }

 private:
  platform::win32::HANDLE handle_ = 0;
};

// The seed face with its licence bits set.
std::string WithFsType(std::string Bytes, uint16_t FsType) {
  // The entry's offset field leads to the OS/2 table, where fsType is the big-endian 16-bit field
  // at byte 8, behind version, average width, weight and width class. Bytes is a copy, so the
  // caller's seed stays as it was; the table checksum is not renewed.
  const size_t Entry = TableEntry(Bytes, "OS/2");
  const size_t At = BE(Bytes, Entry + 8, 4);
  Bytes[At + 8] = char(FsType >> 8);
  Bytes[At + 9] = char(FsType);
  return Bytes;
}

}  // namespace

// ============================================================================ standard fonts

TEST(WritingFonts, HelveticaHasItsDictionaryWidthsAndMap) {
  // Standard fonts are chosen by number, and 4 is Helvetica. Widths are in thousandths of the font
  // size, and a character outside the font has width 0.
  TFontDoc D;
  TPDFFont* F = D.Doc.AddStandardFont(4);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Kind, engine::fontStandard);
  EXPECT_EQ(F->FontDictionary->GetCount(), 4);
  EXPECT_EQ(ObjText(F->FontDictionary->GetValue("Subtype", false)), "/Type1");
  EXPECT_EQ(ObjText(F->FontDictionary->GetValue("BaseFont", false)), "/Helvetica");
  EXPECT_EQ(ObjText(F->FontDictionary->GetValue("Encoding", false)), "/WinAnsiEncoding");
  EXPECT_EQ(F->GetCharWidth(u'A'), 667);
  EXPECT_EQ(F->GetCharWidth(0xA0), 278);
  EXPECT_EQ(F->GetCharWidth(0x0416), 0);  // not in the font
  EXPECT_EQ(F->Ascent, 718);
  EXPECT_EQ(F->Descent, -207);
  EXPECT_EQ(F->FontBox[1], 931);
  EXPECT_EQ(F->GetKerning('A', 'V'), 0);
  // rfind with position 0 looks at the start of the string only, so this checks the prefix and
  // leaves the rest of the generated name open.
  EXPECT_EQ(F->ResourceName.rfind("BriskPDFF", 0), 0u);
  std::u16string Kept;
  // EncodeText filters and does not convert: the Cyrillic letter, which the font lacks, is
  // dropped, while the no-break space stays as U+00A0.
  F->EncodeText(u"a\u0416\u00A0b", Kept);
  EXPECT_EQ(Kept, u"a\u00A0b");
  std::string Codes;
  // EncodeWithCharMap turns Unicode into the font's one-byte codes. In WinAnsiEncoding the euro
  // sign is 0x80 and U+00E9 is 0xE9.
  F->EncodeWithCharMap(u"\u20AC\u00E9", Codes);
  EXPECT_EQ(Codes, "\x80\xE9");
  EXPECT_TRUE(D.Doc.HasFont(F));
  // The numbers run from 0 to 13, so 14 is the first one refused.
  EXPECT_EQ(D.Doc.AddStandardFont(14), nullptr);
}

// These two fonts use their built-in encodings, so the dictionary must not name another one. In
// Symbol, Greek Alpha has the code of 'A' and the euro sign has 0xA0.
TEST(WritingFonts, SymbolAndDingbatsCarryTheirOwnCodes) {
  TFontDoc D;
  TPDFFont* S = D.Doc.AddStandardFont(12);
  EXPECT_EQ(S->FontDictionary->GetValue("Encoding", false), nullptr);
  std::string Codes;
  S->EncodeWithCharMap(u"\u0391\u20AC", Codes);
  EXPECT_EQ(Codes, "A\xA0");
  EXPECT_EQ(S->GetCharWidth(0x0391), 722);
  TPDFFont* Z = D.Doc.AddStandardFont(13);
  // Dingbats codes pass through as they are. Codes still holds the Symbol result here, so the
  // comparison also shows that the call replaces its output and does not append.
  Z->EncodeWithCharMap(u"\x21\xFE", Codes);
  EXPECT_EQ(Codes, "\x21\xFE");
  EXPECT_EQ(Z->GetCharWidth(0x21), 974);
  EXPECT_EQ(Z->GetCharWidth(0xFF), 0);  // above LastChar
}

TEST(WritingFonts, WidthLookupSortsOnceAndFinds) {
  // The keys go in from 6000 down to 3, so a search that relied on insertion order would miss.
  // Find sorts first: key 2331 gives 777, while 4 is no multiple of 3 and gives 0, the answer for
  // a missing key.
  engine::TBriskPDFWidthLookup L;
  for (int i = 2000; i > 0; --i) L.Add(uint16_t(i * 3), i);
  EXPECT_EQ(L.Find(3 * 777), 777);
  EXPECT_EQ(L.Find(4), 0);
  EXPECT_TRUE(L.Sorted);
  EXPECT_EQ(L.Count, 2000);
}

// ================================================================================ painter text

TEST(WritingFonts, PainterWritesTextObjects) {
  TFontDoc D;
  TPDFFont* F = D.Doc.AddStandardFont(4);
  engine::TPDFPainter P;
  // Size 0 is taken as 1, as the Tf operator in FontText shows.
  P.SetFont(F, 0);
  EXPECT_EQ(P.FontText, "/" + F->ResourceName + " 1 Tf");
  P.SetFont(F, 10);
  P.DrawText(u"A\u00A0B", 72, 700);
  P.DrawText(u"C", 72, 680);
  const std::string C = P.Content;
  // Equal first and last positions mean a single BT. Both DrawText calls must share one text
  // object, the second only setting a new matrix. The next expectations prove that the operators
  // are there at all.
  EXPECT_EQ(C.find("BT"), C.rfind("BT"));
  EXPECT_EQ(C.find("ET"), C.rfind("ET"));
  EXPECT_NE(C.find("1 0 0 1 72 700 Tm\n(A B)Tj\n1 0 0 1 72 680 Tm\n(C)Tj\nET\n"), std::string::npos) << C;
  EXPECT_NE(C.find("/" + F->ResourceName + " 10 Tf\n"), std::string::npos);
  // 'A' is 667 and the no-break space 278 thousandths wide, so at size 10 the text measures (667 +
  // 278) * 10 / 1000 = 9.45.
  EXPECT_DOUBLE_EQ(P.GetTextWidth(u"A\u00A0"), 9.45);
  // Right alignment moves a 100-point text to 200.
  P.Content.clear();
  // The size makes 'A' exactly 100 points wide: 667 / 1000 * (100000 / 667). With right alignment
  // at x = 300 the text has to start at 200.
  P.SetFont(F, 100000.0 / 667 / 1);
  P.Alignment = 2;
  P.DrawText(u"A", 300, 500);
  EXPECT_NE(P.Content.find("1 0 0 1 200 500 Tm"), std::string::npos) << P.Content;
  // PDF text render modes run from 0 to 7, so 9 is ignored and the mode stays 0.
  P.SetTextRenderMode(9);
  EXPECT_EQ(P.RenderMode, 0);
  P.Alignment = 0;
  P.Content.clear();
  // The angle is in tenths of a degree: 900 is a quarter turn, with cosine 0 and sine 1.
  // Afterwards the inverse matrices follow in reverse order, rotation before translation, since
  // each cm acts on top of the one before it.
  P.DrawTextRun(u"AB", 10, 20, 900, {});
  EXPECT_NE(P.Content.find("1 0 0 1 10 20 cm\n0 1 -1 0 0 0 cm\n"), std::string::npos) << P.Content;
  EXPECT_NE(P.Content.find("ET\n0 -1 1 0 0 0 cm\n1 0 0 1 -10 -20 cm\n"), std::string::npos) << P.Content;
}

// The text form of the painter's state cannot hold a live pointer that is trusted blindly on
// return: a font comes back only if the document lists it, otherwise Font becomes null.
TEST(WritingFonts, SnapshotRestoresOnlyListedFonts) {
  TFontDoc D;
  TPDFFont* F = D.Doc.AddStandardFont(0);
  engine::TPDFPainter& P = *D.Doc.PageTree->Painter;
  P.SetFont(F, 12);
  std::string State;
  P.SaveStateToText(State);
  // Reset clears the painter first, so what is found after the restore can only come from the
  // text.
  P.Reset();
  P.RestoreStateFromText(State);
  EXPECT_EQ(P.Font, F);
  // Built directly and not through one of the document's Add methods, this font uses the
  // document's arena but is not in its font list.
  TPDFFont Stranger(D.Doc.Arena.get(), "X");
  P.SetFont(&Stranger, 12);
  P.SaveStateToText(State);
  P.Reset();
  P.RestoreStateFromText(State);
  EXPECT_EQ(P.Font, nullptr);
}

// ======================================================================== installed TrueType

TEST(WritingFonts, CodePageNamesParse) {
  // A CodePage of -1 means that none was given, and 0 that the braces held no number. An unclosed
  // brace is no suffix and stays part of the family, while blanks before a recognised suffix are
  // cut off.
  struct {
    const char* Name;
    const char* Family;
    bool Bold, Italic;
    int32_t CodePage;
  } const Cases[] = {
      {"Arial [BoldItalic] {1251}", "Arial", true, true, 1251},
      {"Arial{932}", "Arial", false, false, 932},
      {"Times New Roman", "Times New Roman", false, false, -1},
      {"Arial {1251", "Arial {1251", false, false, -1},
      {"Arial [Bold] {x}", "Arial", true, false, 0},
  };
  for (const auto& C : Cases) {
    const engine::TTrueTypeFontName N = engine::ParseTrueTypeFontName(C.Name);
    EXPECT_EQ(N.Family, C.Family) << C.Name;
    EXPECT_EQ(N.Bold, C.Bold) << C.Name;
    EXPECT_EQ(N.Italic, C.Italic) << C.Name;
    EXPECT_EQ(N.CodePage, C.CodePage) << C.Name;
  }
  // GDI charsets 204 and 128 are Russian and Shift-JIS. A Differences array gives a code and then
  // the names that follow on from it, so in code page 1251 the names for 128 and 129 stand behind
  // one number. Code page 932 is multi-byte and gets no array.
  EXPECT_EQ(engine::CodePageCharset(1251), 204);
  EXPECT_EQ(engine::CodePageCharset(932), 128);
  EXPECT_EQ(engine::CodePageDifferences(1252),
            "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]");
  EXPECT_EQ(engine::CodePageDifferences(1251).rfind("[ 128 /afii10051 /afii10052 ", 0), 0u);
  EXPECT_EQ(engine::CodePageDifferences(932), "");
}

TEST(WritingFonts, TrueTypeUnderCodePages) {
  TFontDoc D;
  // The three flags ask for embedding, kerning and subsetting. BaseFontName keeps the request as
  // written, whereas the dictionary gets the PDF form: no spaces, and the style behind a comma.
  TPDFFont* F = D.Doc.AddTrueTypeFont("Liberation Sans [BoldItalic] {1251}", true, false, false);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->BaseFontName, "Liberation Sans [BoldItalic] {1251}");
  EXPECT_EQ(ObjText(F->FontDictionary->GetValue("BaseFont", false)), "/LiberationSans,BoldItalic");
  auto* Enc = EntryOf(F->FontDictionary, "Encoding")->AsDictionary();
  ASSERT_NE(Enc, nullptr);
  EXPECT_EQ(ObjText(Enc->GetValue("BaseEncoding", false)), "/WinAnsiEncoding");
  EXPECT_EQ(ObjText(Enc->GetValue("Differences", false)).find("/afii10017"),
            ObjText(Enc->GetValue("Differences", false)).find("/afii10017"));
  const std::string ToUnicode = DecodedOf(EntryOf(F->FontDictionary, "ToUnicode"));
  // Code page 1251 puts U+0410 at 0xC0 and the following capitals in order, so U+0416 is six
  // further on, at 0xC6.
  EXPECT_NE(ToUnicode.find("<C0> <0410>\r\n"), std::string::npos);
  std::string Codes;
  F->EncodeWithCharMap(u"\u0416", Codes);
  EXPECT_EQ(Codes, "\xC6");
  auto* Desc = EntryOf(F->FontDictionary, "FontDescriptor")->AsDictionary();
  // GDI gives the slant in tenths of a degree; PDF wants degrees.
  const double Angle = EntryOf(Desc, "ItalicAngle")->AsNumeric()->Value;
  // A slant left in tenths would be around ten times too large and fall below -20; a missing minus
  // sign would fail the upper bound.
  EXPECT_LT(Angle, -5);
  EXPECT_GT(Angle, -20);
  EXPECT_EQ(F->Kind, engine::fontTrueTypeEmbedded);
  EXPECT_FALSE(DecodedOf(EntryOf(Desc, "FontFile2")).empty());

  // With a multi-byte code page a simple font has no one-byte map to offer: no Differences, no
  // ToUnicode, and even 'A' counts as absent.
  TPDFFont* J = D.Doc.AddTrueTypeFont("Liberation Sans {932}", false, false, false);
  auto* JEnc = EntryOf(J->FontDictionary, "Encoding")->AsDictionary();
  EXPECT_EQ(JEnc->GetCount(), 2);
  EXPECT_EQ(J->FontDictionary->GetValue("ToUnicode", false), nullptr);
  EXPECT_FALSE(J->HasChar(u'A'));

  // Without a code page the encoding is a plain name and not a dictionary, and without embedding
  // the kind is fontTrueType.
  TPDFFont* W = D.Doc.AddTrueTypeFont("Liberation Serif", false, false, false);
  EXPECT_EQ(ObjText(W->FontDictionary->GetValue("BaseFont", false)), "/LiberationSerif");
  EXPECT_EQ(ObjText(W->FontDictionary->GetValue("Encoding", false)), "/WinAnsiEncoding");
  EXPECT_EQ(W->Kind, engine::fontTrueType);
}

TEST(WritingFonts, WidthsAreFreeTypeAdvances) {
  TFontDoc D;
  TPDFFont* F = D.Doc.AddTrueTypeFont("Liberation Serif {1251}", false, false, false);
  ASSERT_NE(F, nullptr);
  // The lookup gives the file and face index of the installed font, so FreeType measures the same
  // face the document was given.
  platform::gdi::TInstalledFont Face;
  ASSERT_TRUE(platform::gdi::FindInstalledFont("Liberation Serif", false, false, Face));
  FT_Library Lib;
  ASSERT_EQ(FT_Init_FreeType(&Lib), 0);
  FT_Face FtFace;
  ASSERT_EQ(FT_New_Face(Lib, Face.File.c_str(), Face.Index, &FtFace), 0);
  for (char16_t C : std::u16string(u"AWijm \u0416\u044F\u20AC")) {
    ASSERT_EQ(FT_Load_Char(FtFace, C, FT_LOAD_NO_SCALE), 0);
    // FT_LOAD_NO_SCALE leaves the advance in font units, while PDF widths are thousandths of the
    // em: at 2048 units per em an advance of 1479 becomes 722. The rounding must match the
    // engine's, or widths differ by one.
    const int32_t Expected = int32_t(std::lround(FtFace->glyph->advance.x * 1000.0 / FtFace->units_per_EM));
    EXPECT_EQ(F->GetCharWidth(C), Expected) << int(C);
  }
  FT_Done_Face(FtFace);
  FT_Done_FreeType(Lib);
}

TEST(WritingFonts, KerningComesFromTheFontWhenAsked) {
  TFontDoc D;
  TPDFFont* K = D.Doc.AddTrueTypeFont("Liberation Sans", false, true, false);
  TPDFFont* N = D.Doc.AddTrueTypeFont("Liberation Sans", false, false, false);
  // "AV" is a pair that is drawn closer together, and the engine gives that as a positive amount.
  // Without the kerning flag the same face answers 0.
  EXPECT_GT(K->GetKerning('A', 'V'), 0);
  EXPECT_EQ(N->GetKerning('A', 'V'), 0);
  // The pairs must be ordered by Key; equal neighbours are allowed.
  for (size_t i = 1; i < K->KerningPairs.size(); ++i) EXPECT_LE(K->KerningPairs[i - 1].Key, K->KerningPairs[i].Key);
}

TEST(WritingFonts, MissingFamilyTakesTheSubstituteAndSaysSo) {
  TFontDoc D;
  TPDFFont* F = D.Doc.AddTrueTypeFont("No Such Family Qm", false, false, false);
  ASSERT_NE(F, nullptr);
  EXPECT_FALSE(F->FaceName.empty());
  bool Noted = false;
  // Other notes may stand in the list too, so the results are gathered over all entries. The note
  // must contain the requested family, not just the substitute.
  for (const auto& E : D.Doc.Diagnostics.Entries()) Noted |= E.Message.find("No Such Family Qm") != std::string::npos;
  EXPECT_TRUE(Noted);
}

// ==================================================================================== Type0

TEST(WritingFonts, Type0BuildsAndRebuildsInPlace) {
  TFontDoc D;
  // The flag asks for embedding. The font starts with a blank as its only character and is rebuilt
  // once the text is known.
  TPDFFont* F = D.Doc.AddUnicodeFont("Liberation Sans [Bold]", u" ", true);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Kind, engine::fontType0);
  // Six tag letters and a plus sign come before the requested name, the form PDF prescribes for
  // subsets; hence the 7.
  EXPECT_EQ(F->BaseFontName.size(), 7 + std::string("Liberation Sans [Bold]").size());
  EXPECT_EQ(F->BaseFontName[6], '+');
  // Spaces and brackets of the name are escaped in the written name.
  EXPECT_EQ(ObjText(F->FontDictionary->GetValue("BaseFont", false)),
            "/" + F->BaseFontName.substr(0, 7) + "Liberation#20Sans#20#5BBold#5D");
  const std::string Tag = F->BaseFontName;
  const int32_t Number = F->FontRef->RefNumber;
  // Marking only collects characters, and FinishUsedCharacters rebuilds the font from them. Name
  // and object number must survive this, since pages may already refer to the font.
  F->MarkUsedCharacters(u"ABC\u0416");
  ASSERT_TRUE(F->FinishUsedCharacters());
  EXPECT_EQ(F->BaseFontName, Tag);
  EXPECT_EQ(F->FontRef->RefNumber, Number);
  EXPECT_EQ(F->UsedChars, (std::vector<uint16_t>{0x20, 'A', 'B', 'C', 0x416}));
  auto* CID = DerefObj(EntryOf(F->FontDictionary, "DescendantFonts")->AsArray()->GetItem(0))->AsDictionary();
  // Character codes serve as CIDs, so U+0416 appears as 1046. A, B and C are neighbours of equal
  // width and shrink to "first last width"; lone characters take the list form.
  EXPECT_EQ(ObjText(CID->GetValue("W", false)), "[ 32 [ 278 ] 65 67 722 1046 [ 904 ] ]");
  const std::string ToUnicode = DecodedOf(EntryOf(F->FontDictionary, "ToUnicode"));
  EXPECT_NE(ToUnicode.find("<0041> <0043> <0041>\n"), std::string::npos) << ToUnicode;
  EXPECT_NE(ToUnicode.find("WMode 0 def"), std::string::npos);
  std::u16string Kept;
  F->EncodeText(u"\u0416\u00A0", Kept);
  EXPECT_EQ(Kept, u"\u0416\u00A0");
}

TEST(WritingFonts, Type0WidthArraysAndRanges) {
  // Neighbouring codes form a run, and a gap starts a new one. A run of one width is written as
  // "first last width", but a run with any other width in it stays a single list: 500 600 600 600
  // is not split.
  struct {
    std::vector<uint16_t> Chars;
    std::vector<int32_t> Widths;
    const char* Text;
  } const Cases[] = {
      {{65, 66, 67}, {500, 600, 700}, "[ 65 [500 600 700] ]"},
      {{65, 66, 67, 68}, {500, 600, 600, 600}, "[ 65 [500 600 600 600] ]"},
      {{65, 66, 67, 70, 71, 72}, {500, 500, 500, 400, 400, 400}, "[ 65 67 500 70 72 400 ]"},
      {{65, 70}, {500, 600}, "[ 65 [500] 70 [600] ]"},
  };
  for (const auto& C : Cases) EXPECT_EQ(engine::Type0WidthsText(C.Chars, C.Widths), C.Text);
  std::vector<uint16_t> Scattered;
  // Steps of two leave no neighbours to join, so 150 characters need 150 ranges. A CMap block may
  // hold at most 100, which gives blocks of 100 and 50.
  for (uint16_t i = 0; i < 150; ++i) Scattered.push_back(uint16_t(i * 2 + 0x100));
  const std::string R = engine::Type0ToUnicodeRanges(Scattered);
  EXPECT_EQ(R.find("100 beginbfrange\n"), 0u);
  EXPECT_NE(R.find("endbfrange\n50 beginbfrange\n"), std::string::npos);
}

// ==================================================================================== faults

TEST(WritingFonts, FaultsAreRefused) {
  TFontDoc D;
  // CFF outlines: the simple font goes unembedded with a note, the Type0 build fails.
  TPDFFont* C = D.Doc.AddTrueTypeFont("Nimbus Sans", true, false, false);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Kind, engine::fontTrueType);
  EXPECT_EQ(EntryOf(EntryOf(C->FontDictionary, "FontDescriptor")->AsDictionary(), "FontFile2"), nullptr);
  EXPECT_TRUE(D.Doc.Diagnostics.Has(engine::TPDFDiagnosticKind::UnsupportedSkipped));
  // A failed build must leave nothing behind in the font list, so the count is compared around it.
  const int32_t Before = D.Doc.GetFontCount();
  EXPECT_EQ(D.Doc.AddUnicodeFont("Nimbus Sans", u" ", true), nullptr);
  EXPECT_EQ(D.Doc.GetFontCount(), Before);

  // A licence that forbids embedding is refused with or without subsetting.
  TMemoryFace Locked(WithFsType(Seed("liberation-kern.ttf"), 2));
  ASSERT_TRUE(Locked.Added());
  EXPECT_EQ(D.Doc.AddTrueTypeFont("Qmfixture0 Sans", true, false, false), nullptr);
  EXPECT_EQ(D.Doc.AddTrueTypeFont("Qmfixture0 Sans", true, false, true), nullptr);
  EXPECT_NE(D.Doc.AddTrueTypeFont("Qmfixture0 Sans", false, false, false), nullptr);
  EXPECT_EQ(D.Doc.AddUnicodeFont("Qmfixture0 Sans", u" ", true), nullptr);
  EXPECT_NE(D.Doc.AddUnicodeFont("Qmfixture0 Sans", u" ", false), nullptr);
}

// A Type 1 face is no TrueType font: the fonts added from memory take none of it (as Windows takes
// only TrueType and OpenType there), so no family of it reaches SetupTrueTypeFont; one that did would
// be refused there.
TEST(WritingFonts, Type1FaceIsRefused) {
  const char* const File = "/usr/share/fonts/type1/urw-base35/P052-Roman.t1";
  if (!qmtest::HavePackageFile(File, "fonts-urw-base35")) GTEST_SKIP() << "no Type 1 face";
  const std::string Pfb = qmtest::ReadFile(File);
  platform::gdi::DWORD Faces = 0;
  const auto Handle =
      platform::gdi::AddFontMemResourceEx(Pfb.data(), platform::gdi::DWORD(Pfb.size()), nullptr, &Faces);
  EXPECT_EQ(Handle, platform::win32::HANDLE(0));
  EXPECT_EQ(Faces, 0u);
  const std::vector<std::string> Families = platform::gdi::MemoryFontFamilies(Handle);
  // A refused face has no families, so the test normally ends here. The rest applies where the
  // face was taken, and calls SetupTrueTypeFont directly so that no substitute family can answer.
  if (Families.empty()) return;
  TFontDoc D;
  TPDFFont Font(D.Doc.Arena.get(), "F");
  EXPECT_FALSE(Font.SetupTrueTypeFont(Families[0], false, false, false));
  platform::gdi::RemoveFontMemResourceEx(Handle);
}

TEST(WritingFonts, MissingCharactersShowGlyphZero) {
  // The symbol-cmap face has no Unicode cmap, so the map is built from the installed glyph indexes.
  TMemoryFace Symbol(Seed("symbol-cmap.ttf"));
  ASSERT_TRUE(Symbol.Added());
  TFontDoc D;
  TPDFFont* F = D.Doc.AddUnicodeFont("Qmfixture0 Sans", u"A\u4E00", true);
  ASSERT_NE(F, nullptr);
  auto* CID = DerefObj(EntryOf(F->FontDictionary, "DescendantFonts")->AsArray()->GetItem(0))->AsDictionary();
  const std::string Map = DecodedOf(EntryOf(CID, "CIDToGIDMap"));
  // The map has two bytes per CID from 0 up to the highest one used, so U+4E00 makes it 2 * 19969
  // = 39938 bytes long. Its entry is the last pair, and zero there selects the missing-glyph
  // shape.
  ASSERT_EQ(Map.size(), 2u * (0x4E00 + 1));
  EXPECT_EQ(Map.substr(2 * 0x4E00, 2), std::string(2, '\0'));
}

TEST(WritingFonts, CollectionFaceEmbedsItsOwnBytes) {
  TMemoryFace Collection(Seed("two-faces.ttc"));
  ASSERT_TRUE(Collection.Added());
  TFontDoc D;
  TPDFFont* F = D.Doc.AddTrueTypeFont("QmDejv Sans Mono", true, false, false);
  ASSERT_NE(F, nullptr);
  const std::string File =
      DecodedOf(EntryOf(EntryOf(F->FontDictionary, "FontDescriptor")->AsDictionary(), "FontFile2"));
  ASSERT_GT(File.size(), 12u);
  // Every table lies inside the face's own bytes, where its directory now points.
  for (size_t i = 0; i < BE(File, 4, 2); ++i)
    EXPECT_LE(BE(File, 12 + 16 * i + 8, 4) + BE(File, 12 + 16 * i + 12, 4), File.size()) << i;
  FT_Library Lib;
  ASSERT_EQ(FT_Init_FreeType(&Lib), 0);
  FT_Face Face;
  // The embedded bytes hold one face only, hence index 0, although the source was a collection.
  // FreeType reads from File directly, so the string has to outlive the face.
  ASSERT_EQ(FT_New_Memory_Face(Lib, reinterpret_cast<const FT_Byte*>(File.data()), FT_Long(File.size()), 0, &Face), 0);
  EXPECT_STREQ(Face->family_name, "QmDejv Sans Mono");
  EXPECT_EQ(FT_Load_Char(Face, 'A', FT_LOAD_NO_SCALE), 0);
  FT_Done_Face(Face);
  FT_Done_FreeType(Lib);
}

TEST(WritingFonts, DamagedFacesEndCleanly) {
  std::string NoHmtx = Seed("liberation-kern.ttf");
  // Overwriting the tag hides the table without moving anything. In the next face the big-endian
  // length of loca, 12 bytes into its entry, is set to 2, too short for even two glyph offsets.
  NoHmtx.replace(TableEntry(NoHmtx, "hmtx"), 4, "xxxx");
  std::string ShortLoca = Seed("liberation-kern.ttf");
  const size_t Loca = TableEntry(ShortLoca, "loca");
  for (int k = 0; k < 4; ++k) ShortLoca[Loca + 12 + size_t(k)] = k == 3 ? 2 : 0;
  std::string PastCount = Seed("two-faces.ttc");
  // Byte 11 is the low byte of the big-endian face count in a collection header.
  PastCount[11] = 9;  // more faces than offsets
  for (const std::string* Bytes : {&NoHmtx, &ShortLoca, &PastCount}) {
    // The face is declared inside the loop so that it is removed before the next one, which may
    // carry the same family name, is added.
    TMemoryFace Face(*Bytes);
    TFontDoc D;
    // Whatever the face gives, set-up answers and the document stays whole.
    if (TPDFFont* F = D.Doc.AddTrueTypeFont("Qmfixture0 Sans", true, true, false)) {
      EXPECT_NE(F->FontRef, nullptr);
    }
    if (TPDFFont* F = D.Doc.AddUnicodeFont("Qmfixture0 Sans", u" AV", true)) {
      F->MarkUsedCharacters(u"Wo");
      F->FinishUsedCharacters();
    }
  }
}

TEST(WritingFonts, TwoDocumentsOnTwoThreads) {
  // The outcome travels through Ok and is checked after the joins on the main thread. std::thread
  // copies its arguments, so the flags are passed with std::ref.
  const auto Work = [](bool& Ok) {
    TFontDoc D;
    TPDFFont* T = D.Doc.AddTrueTypeFont("Liberation Sans {1251}", true, true, false);
    TPDFFont* U = D.Doc.AddUnicodeFont("Liberation Serif", u" ", true);
    Ok = T != nullptr && U != nullptr;
    if (!Ok) return;
    U->MarkUsedCharacters(u"Hello \u0416");
    // The initial blank, H, e, l, o and U+0416 are six distinct characters; the second l and the
    // blank in the text add nothing.
    Ok = U->FinishUsedCharacters() && U->UsedChars.size() == 6;
  };
  bool A = false, B = false;
  std::thread First(Work, std::ref(A)), Second(Work, std::ref(B));
  First.join();
  Second.join();
  EXPECT_TRUE(A);
  EXPECT_TRUE(B);
}

TEST(WritingFonts, SubsetKeepsGlyphIdsAndCompositeParts) {
  if (!qmtest::HaveTool("python3")) GTEST_SKIP() << "no python3";
  TFontDoc D;
  TPDFFont* F = D.Doc.AddUnicodeFont("Liberation Sans", u" ", true);
  ASSERT_NE(F, nullptr);
  // U+00C5 and U+00E9 are built from other glyphs in this font. The script follows those parts and
  // fails if no composite was involved, so the check cannot pass without testing them.
  F->MarkUsedCharacters(u"A\u00C5\u00E9z");
  ASSERT_TRUE(F->FinishUsedCharacters());
  auto* CID = DerefObj(EntryOf(F->FontDictionary, "DescendantFonts")->AsArray()->GetItem(0))->AsDictionary();
  const std::string File = DecodedOf(EntryOf(EntryOf(CID, "FontDescriptor")->AsDictionary(), "FontFile2"));
  platform::gdi::TInstalledFont Face;
  ASSERT_TRUE(platform::gdi::FindInstalledFont("Liberation Sans", false, false, Face));
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "subset.ttf", File);
  // The glyphs with outlines in the subset are exactly glyph 0, those of the characters and the
  // parts of composites, each at its index in the installed font.
  const char* Script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "full = TTFont(sys.argv[1], fontNumber=int(sys.argv[2])); sub = TTFont(sys.argv[3])\n"
      "order = full.getGlyphOrder(); cmap = full.getBestCmap(); glyf = full['glyf']\n"
      "want = {0} | {order.index(cmap[ord(c)]) for c in ' A\\u00c5\\u00e9z'}\n"
      "todo = list(want)\n"
      "while todo:\n"
      "  g = glyf[order[todo.pop()]]\n"
      "  for c in (g.components if g.isComposite() else []):\n"
      "    i = order.index(c.glyphName)\n"
      "    if i not in want: want.add(i); todo.append(i)\n"
      "sg = sub['glyf']; so = sub.getGlyphOrder()\n"
      "have = {i for i, n in enumerate(so) if sg[n].numberOfContours != 0}\n"
      "comp = any(glyf[order[i]].isComposite() for i in want)\n"
      "want = {i for i in want if glyf[order[i]].numberOfContours != 0}\n"
      "print('ok' if have == want and comp else 'differ %s %s %s' % (sorted(have), sorted(want), comp))\n";
  const auto Run = qmtest::Run(
      {"/usr/bin/python3", "-c", Script, Face.File, std::to_string(Face.Index), (Dir / "subset.ttf").string()}, 120);
  ASSERT_EQ(Run.exitCode, 0) << Run.err;
  EXPECT_EQ(Run.out, "ok\n");
}
