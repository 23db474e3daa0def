/*
 * Checks the tables and parsers that font loading is built from, mostly one function at a time and
 * without a font file. Glyph names link them: an encoding fills a table of 256 names, /Differences
 * changes entries, and widths and Unicode values are then looked up by name. The substitution
 * tests replace the shared family enumerator and set it back to nullptr, or later tests would see
 * their list. Comparisons with gs and ttx are skipped when the tool gives no answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/gdi/fonts/FontFamilies.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// A listed name gives its code point, as "C" gives 67, while "C65" is read as decimal 65. A number
// keeps its low 16 bits, so "C65601" gives 65601 - 65536 = 65. Stray characters ("C6x") or a
// second letter ("CC12") give 0.
TEST(GlyphNames, GlyphListAndNumbers) {
  struct Case {
    const char* name;
    uint16_t value;
  } cases[] = {{"A", 65},   {"Euro", 8364}, {"C65", 65},           {"C6x", 0}, {"a1", 0},      {"", 0},
               {"1abc", 0}, {"zero", 48},   {"afii10017", 0x0410}, {"C", 67},  {"C65601", 65}, {"CC12", 0}};
  for (const auto& c : cases) EXPECT_EQ(GlyphNameToUnicode(c.name), c.value) << c.name;
  // Twenty digits keep their low 16 bits, computed without overflow.
  uint32_t v = 0;
  // Cutting to 16 bits after each digit keeps v * 10 + 9 at or below 655,359, far inside 32 bits,
  // and gives the same low 16 bits as the whole number would.
  for (char d : std::string("99999999999999999999")) v = (v * 10 + uint32_t(d - '0')) & 0xFFFF;
  EXPECT_EQ(GlyphNameToUnicode("C99999999999999999999"), v);
}

TEST(GlyphNames, BaseEncodings) {
  TGlyphNames names;
  // Encoding 2 is WinAnsi: the unused codes from 127 upwards read as bullet, while code 31 stays
  // .notdef. Codes 160 and 173 repeat space and hyphen.
  BaseEncodingNames(2, names);
  for (int code : {127, 129, 141, 143, 144, 157}) EXPECT_EQ(names[size_t(code)], "bullet") << code;
  EXPECT_EQ(names[160], "space");
  EXPECT_EQ(names[173], "hyphen");
  EXPECT_EQ(names[128], "Euro");
  EXPECT_EQ(names[65], "A");
  EXPECT_EQ(names[31], ".notdef");
  BaseEncodingNames(1, names);
  EXPECT_EQ(names[202], "space");
  EXPECT_EQ(names[0xDB], "currency");
  EXPECT_EQ(names[0xF0], ".notdef");
  EXPECT_EQ(names[0x27], "quotesingle");
  BaseEncodingNames(0, names);
  EXPECT_EQ(names[0x27], "quoteright");
  EXPECT_EQ(names[0xA4], "fraction");
  BaseEncodingNames(3, names);
  EXPECT_EQ(names[0x18], "breve");
  EXPECT_EQ(names[0xA0], "Euro");
  BaseEncodingNames(5, names);
  EXPECT_EQ(names[65], "Alpha");
  EXPECT_EQ(names[0xF0], "apple");
  // An unknown encoding number resets the table to .notdef; "Alpha" from the call before must not
  // stay at 65.
  BaseEncodingNames(9, names);
  EXPECT_EQ(names[65], ".notdef");
  SymbolUnicodeNames(5, names);
  EXPECT_EQ(names[65], "U+0391");
  EXPECT_EQ(names[66], "U+0392");
  SymbolUnicodeNames(2, names);
  EXPECT_EQ(names[65], "");
  // Positions count from 1, which leaves 0 to mean a name outside the Latin set, as Alpha is.
  EXPECT_EQ(LatinGlyphIndex("A"), 1);
  EXPECT_EQ(LatinGlyphIndex("zero"), 229);
  EXPECT_EQ(LatinGlyphIndex("Alpha"), 0);
  // A code point without a name leaves the argument untouched, so after 0x4E00 it still holds
  // "eacute"; a caller can put its fallback there first.
  std::string name = "keep";
  GlyphNameOfUnicode(0x0391, name);
  EXPECT_EQ(name, "Alpha");
  GlyphNameOfUnicode(0x00E9, name);
  EXPECT_EQ(name, "eacute");
  GlyphNameOfUnicode(0x4E00, name);
  EXPECT_EQ(name, "eacute");
}

TEST(GlyphNames, MacExpertEncoding) {
  TGlyphNames names;
  BaseEncodingNames(4, names);
  const std::pair<int, const char*> cases[] = {
      {32, "space"},           {33, "exclamsmall"},     {39, "Acutesmall"}, {44, "comma"},      {47, "fraction"},
      {48, "zerooldstyle"},    {65, ".notdef"},         {68, "Ethsmall"},   {86, "ff"},         {97, "Asmall"},
      {122, "Zsmall"},         {126, "Tildesmall"},     {127, ".notdef"},   {129, "asuperior"}, {190, "AEsmall"},
      {216, "Ydieresissmall"}, {250, "Dotaccentsmall"}, {251, "Ringsmall"}, {252, ".notdef"},   {0, ".notdef"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(names[size_t(code)], name) << code;
  int encoded = 0;
  for (const auto& n : names) {
    if (n == ".notdef") continue;
    ++encoded;
    EXPECT_NE(GlyphNameToUnicode(n), 0) << n;  // every expert glyph is in the glyph list
  }
  EXPECT_EQ(encoded, 165);

  // Ghostscript's copy of the encoding, code by code.
  if (!qmtest::HaveTool("gs")) GTEST_SKIP() << "no gs";
  // The == operator prints each name on its own line with a leading slash, by which the loop below
  // picks out the names before it strips the slash.
  const auto r = qmtest::RunCached(
      {"gs", "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-c", "/MacExpertEncoding findencoding { == } forall quit"});
  if (!qmtest::OracleAnswered("gs", r)) GTEST_SKIP() << "gs gave no answer";
  std::vector<std::string> theirs;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '/') theirs.push_back(line.substr(1));
  ASSERT_EQ(theirs.size(), 256u);
  for (size_t c = 0; c < 256; ++c) EXPECT_EQ(names[c], theirs[c]) << c;
}

TEST(GlyphNames, StandardWidthsAndDifferences) {
  TGlyphNames names;
  TGlyphWidths widths{};
  BaseEncodingNames(2, names);
  // The font number picks the width table, 1 being Courier, and each code's width is looked up
  // through its name, so the names must be filled first.
  StandardWidthsByName(1, names, widths);
  EXPECT_EQ(widths[65], 600);
  EXPECT_EQ(widths[0], 750);  // .notdef
  StandardWidthsByName(5, names, widths);
  EXPECT_EQ(widths[65], 667);
  BaseEncodingNames(5, names);
  StandardWidthsByName(13, names, widths);
  EXPECT_EQ(widths[65], 722);
  EXPECT_EQ(widths[66], 667);
  // The fill of 1 shows which entries are written: code 31 keeps it and so is skipped, while 127
  // is set to 0.
  widths.fill(1);
  StandardWidthsByName(14, names, widths);
  EXPECT_EQ(widths[31], 1);
  EXPECT_EQ(widths[32], 278);
  EXPECT_EQ(widths[127], 0);  // no dingbat at 127

  TPDFStructure arena;
  auto* diffs = arena.NewArray();
  // The two names after 300 would land on codes 300 and 301, past the end of the table, and must
  // be dropped; numbering starts again at 65 for "c".
  for (auto* o : std::vector<TPDFObject*>{arena.NewNumeric(300), arena.NewName("a"), arena.NewName("b"),
                                          arena.NewNumeric(65), arena.NewName("c")})
    diffs->Add(o);
  BaseEncodingNames(0, names);
  const TGlyphNames before = names;
  ApplyDifferences(names, diffs);
  EXPECT_EQ(names[65], "c");
  // With code 65 put back, comparing the whole table proves that no other entry changed.
  names[65] = before[65];
  EXPECT_EQ(names, before);
}

TEST(Substitution, TableSAndInstalledFaces) {
  // The index counts from 1, and 0 means not a standard font; a bare style word such as "Bold" is
  // no match.
  EXPECT_EQ(StandardFontIndex("Helvetica-BoldOblique"), 7);
  EXPECT_EQ(StandardFontIndex("Arial,Bold"), 6);
  EXPECT_EQ(StandardFontIndex("Courier"), 1);
  EXPECT_EQ(StandardFontIndex("Bold"), 0);
  SetFontFamilyEnumerator([](uint8_t charset) -> std::vector<std::string> {
    if (charset == 1) return {"Arial", "Calibri", "Courier New", "Times New Roman", "@Vertical", "arial"};
    if (charset == 128) return {"MS Gothic", "ＭＳＰゴシック"};
    return {};
  });
  // A subset prefix and style words are taken off before the family is looked for:
  // "ABCDEF+Calibri-Bold" becomes Calibri, bold. Cambria is not in the list, so the flags alone
  // choose the face and style: the name's bold is not carried over, while flag 64 gives italic.
  // With serif and fixed pitch both set, serif wins and gives Times New Roman.
  struct Case {
    const char* face;
    int32_t flags;
    const char* name;
    bool bold, italic;
  } cases[] = {
      {"Helvetica-BoldOblique", 0, "Arial", true, true},
      {"ABCDEF+Calibri-Bold", 32, "Calibri", true, false},
      {"ABCDEF+Cambria-Bold", 0, "Arial", false, false},
      {"ABCDEF+Cambria-Italic", 64, "Arial", false, true},
      {"Unknown", pfSerif | pfFixedPitch, "Times New Roman", false, false},
      {"Unknown", pfFixedPitch, "Courier New", false, false},
      {"TimesNewRomanPSMT", 0, "Times New Roman", false, false},
      {"CourierNewPS-BoldMT", 0, "Courier New", true, false},
      {"CalibriRegular", 0, "Calibri", false, false},
  };
  for (const auto& c : cases) {
    const TSubstituteFont f = SubstituteInstalledFont(c.face, c.flags);
    EXPECT_EQ(f.Name, c.name) << c.face;
    EXPECT_EQ(f.Bold, c.bold) << c.face;
    EXPECT_EQ(f.Italic, c.italic) << c.face;
  }
  // Six names go in and only "@Vertical" is left out; "arial" and "Arial" both count, so names
  // differing in case are not merged.
  EXPECT_EQ(InstalledFontFamilies(1).GetCount(), 5);  // "@" faces left out

  bool charset128 = false;
  EXPECT_EQ(CIDFaceTableB("MS-PGothic", "", 0, charset128), "MS PGothic");
  EXPECT_EQ(CIDFaceTableB("MS-Mincho", "", 0, charset128), "MS Mincho");
  EXPECT_TRUE(charset128);
  EXPECT_EQ(CIDFaceTableB("ＭＳ ゴシック", "", 0, charset128), "MS Gothic");
  EXPECT_EQ(CIDFaceTableB("新細明體", "", 0, charset128), "PMingLiu");
  EXPECT_EQ(CIDFaceTableB("Whatever", "", 0, charset128), "Whatever");
  EXPECT_EQ(CIDFaceTableB("", "", 0, charset128), "MS Mincho");
  EXPECT_EQ(CIDFaceTableA("HeiseiKakuGo-W5", "", 0), "MS Gothic");
  EXPECT_EQ(CIDFaceTableA("X", std::string("\x02\x0b\x00\x09", 4), 0), "MS PGothic");
  EXPECT_EQ(CIDFaceTableA("X", "", pfFixedPitch | pfSymbolic), "MS PGothic");
  EXPECT_EQ(CIDFaceTableA("X", "", pfSymbolic), "MS Gothic");

  // The wanted family is matched against the installed list and returned in the installed
  // spelling, here the Japanese name of MS PGothic.
  EXPECT_EQ(SelectCIDFace("MS-PGothic", 0, 128, "MS PGothic").Name, "ＭＳＰゴシック");
  EXPECT_EQ(SelectCIDFace("X,Bold", 0, 128, "MS Gothic").Name, "MS Gothic");
  EXPECT_TRUE(SelectCIDFace("X,Bold", 0, 128, "MS Gothic").Bold);
  EXPECT_EQ(SelectCIDFace("X", 0, 129, "Dotum").Name, "Dotum");  // nothing installed for the charset
  SetFontFamilyEnumerator(nullptr);
}

// The standard fonts and the names that reduce to their substitutes are settled without listing every
// installed family; the answer, down to the face file, is the one the list gives.
TEST(Substitution, KnownFacesWithoutTheFamilyList) {
  std::vector<std::string> names = {"Helvetica",
                                    "Times-BoldItalic",
                                    "ArialMT",
                                    "TimesNewRomanPS-BoldItalicMT",
                                    "ABCDEF+Arial-BoldMT",
                                    "Times New Roman",
                                    "Arial,BoldItalic",
                                    "ZapfDingbats",
                                    "Calibri",
                                    "Cambria-Bold",
                                    "LiberationSerif-Italic",
                                    "Carlito",
                                    "DejaVuSans",
                                    "Unknown"};
  for (int32_t i = 1; i <= 13; ++i) names.push_back(StandardFontSubstitutes[i]);
  struct Answer {
    TSubstituteFont Font;
    platform::gdi::TInstalledFont Face;
  };
  auto answers = [&](bool listed) {
    // The listed pass sets an enumerator that returns the machine's real families, so both passes
    // answer for the same fonts and differ only in the road taken.
    if (listed) SetFontFamilyEnumerator([](uint8_t Charset) { return platform::gdi::FontFamilyNames(Charset); });
    std::vector<Answer> all;
    for (const std::string& name : names)
      for (const int32_t flags : {0, pfSerif | pfItalic}) {
        Answer a;
        a.Font = SubstituteInstalledFont(name, flags);
        // The list's road asks fontconfig itself for the file.
        if (listed)
          platform::gdi::FindFontconfigFont(a.Font.Name, a.Font.Bold, a.Font.Italic, a.Face);
        else
          platform::gdi::FindInstalledFont(a.Font.Name, a.Font.Bold, a.Font.Italic, a.Face);
        all.push_back(a);
      }
    SetFontFamilyEnumerator(nullptr);
    return all;
  };
  const std::vector<Answer> direct = answers(false), listed = answers(true);
  ASSERT_EQ(direct.size(), listed.size());
  for (size_t i = 0; i < direct.size(); ++i) {
    // Each name has two answers in a row, flags 0 first and serif italic second, so i / 2 is the
    // name and an odd i is serif italic.
    SCOPED_TRACE(names[i / 2] + (i % 2 ? " serif italic" : ""));
    EXPECT_EQ(direct[i].Font.Name, listed[i].Font.Name);
    EXPECT_EQ(direct[i].Font.Bold, listed[i].Font.Bold);
    EXPECT_EQ(direct[i].Font.Italic, listed[i].Font.Italic);
    EXPECT_EQ(direct[i].Face.File, listed[i].Face.File);
    EXPECT_EQ(direct[i].Face.Index, listed[i].Face.Index);
    EXPECT_FALSE(direct[i].Face.File.empty());
  }
}

// The charset comes from the CMap's name where that tells the script, as 90ms-RKSJ-H gives 128
// (Shift-JIS). Identity-H says nothing, so CIDSystemInfo decides, and Adobe-GB1 gives 134. The
// word map comes only with a charset, while the index is also valid for Identity-H with charset 0.
TEST(FontCollection, CharsetForCMap) {
  TPDFFontCollection fonts;
  struct Case {
    const char* cmap;
    const char* info;
    int32_t charset;
  } cases[] = {{"UniJIS-UCS2-H", "", 128},
               {"90ms-RKSJ-H", "", 128},
               {"H", "", 128},
               {"GBK-EUC-H", "", 134},
               {"UniKS-UCS2-H", "", 129},
               {"ETen-B5-H", "", 136},
               {"Identity-H", "Adobe-GB1-5", 134},
               {"Identity-H", "Adobe-Identity-0", 0},
               {"Foo", "", 0}};
  for (const auto& c : cases) {
    int32_t index = -5;
    const TVPLWordPairList* map = nullptr;
    EXPECT_EQ(fonts.CharsetForCMap(c.cmap, c.info, index, map), c.charset) << c.cmap;
    EXPECT_EQ(map != nullptr, c.charset != 0) << c.cmap;
    EXPECT_EQ(index >= 0, std::string(c.cmap) != "Foo") << c.cmap;
  }
}

TEST(FontCollection, WidthArrays) {
  TPDFStructure arena;
  auto num = [&](double v) { return arena.NewNumeric(v); };
  auto array = [&](std::vector<TPDFObject*> items) {
    auto* a = arena.NewArray();
    for (auto* o : items) a->Add(o);
    return a;
  };
  TBriskPDFStringList widths;
  TPDFFontCollection::ParseWidthArray(array({num(1), array({num(500), num(600)}), num(10), num(12), num(700)}), 1000,
                                      widths);
  // Default plus CIDs 1, 2, 10, 11 and 12.
  EXPECT_EQ(widths.GetCount(), 6);
  EXPECT_EQ(CIDWidthOf(widths, "Default"), 1000);
  EXPECT_EQ(CIDWidthOf(widths, "CID:1"), 500);
  EXPECT_EQ(CIDWidthOf(widths, "CID:2"), 600);
  EXPECT_EQ(CIDWidthOf(widths, "CID:11"), 700);
  // Two billion CIDs claimed: only the 16-bit ones are entered, each once.
  TPDFFontCollection::ParseWidthArray(array({num(0), num(2000000000), num(500), num(5), num(9), num(1)}), 1000, widths);
  // 65,536 CIDs plus Default. CID 7 keeps 500 from the first range, as the later range 5 to 9 does
  // not replace widths already entered.
  EXPECT_EQ(widths.GetCount(), 65537);
  EXPECT_EQ(CIDWidthOf(widths, "CID:7"), 500);
  // A range that begins below zero is dropped whole, so only Default is left; the count also shows
  // that each call empties the list first.
  TPDFFontCollection::ParseWidthArray(array({num(-1), num(3), num(500)}), 900, widths);
  EXPECT_EQ(widths.GetCount(), 1);
  // Ranges over CIDs entered before add only the new ones: the first range keeps its widths, and
  // 200,000 ranges over every CID cost what the CIDs they add cost, not 13 billion steps.
  std::vector<TPDFObject*> ranges = {num(10), num(20), num(300)};
  for (int i = 0; i < 200000; ++i) ranges.insert(ranges.end(), {num(0), num(65535), num(500)});
  TPDFFontCollection::ParseWidthArray(array(ranges), 1000, widths);
  EXPECT_EQ(widths.GetCount(), 65537);
  // The first range holds 10 to 20 at 300, so 9 and 21 on either side take 500 from the ranges
  // after it.
  EXPECT_EQ(CIDWidthOf(widths, "CID:9"), 500);
  EXPECT_EQ(CIDWidthOf(widths, "CID:15"), 300);
  EXPECT_EQ(CIDWidthOf(widths, "CID:21"), 500);
  EXPECT_EQ(CIDWidthOf(widths, "CID:65535"), 500);

  TPDFFontCollection::LoadBuiltInWidths(1000, widths);
  EXPECT_EQ(widths.GetString(0), "Default");
  EXPECT_EQ(CIDWidthOf(widths, "CID:34"), 500);  // a half-width Latin letter

  // The starting values are the PDF defaults for a font without /DW2, replaced here by 900 and
  // -900.
  int32_t pos = 880, adv = -1000;
  std::vector<TPDFVerticalMetric> w2;
  TPDFFontCollection::ReadVerticalMetrics(
      array({num(900), num(-900)}),
      array({num(5), array({num(-1000), num(500), num(880), num(-900), num(450), num(880)})}), pos, adv, w2);
  EXPECT_EQ(pos, 900);
  EXPECT_EQ(adv, -900);
  // CID 5 is followed by triples of vertical advance, then x and y of the origin: six numbers make
  // two records, for CIDs 5 and 6.
  ASSERT_EQ(w2.size(), 2u);
  EXPECT_EQ(w2[1].First, 6);
  EXPECT_EQ(w2[1].W1Y, -900);
  EXPECT_EQ(w2[1].VY, 880);
}

TEST(FontCollection, ToUnicodePrograms) {
  // An array target makes one range per element: three in the second case, and only one in the
  // third, where 65,536 codes have a single target. A bfchar section cut off after <02> keeps the
  // complete pair before it. Without a complete codespace range no mapping is read, and codes
  // three bytes long are dropped.
  struct Case {
    const char* text;
    bool oneByte;
    size_t ranges;
  } cases[] = {
      {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <22> <0041> endbfrange", true, 1},
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfrange <01> <03> [<0061> <0062> <0063>] endbfrange",
       false, 3},
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfrange <0000> <FFFF> [<0041>] endbfrange", false, 1},
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <01> <0041> <02> endcmap", false, 1},
      {"begincodespacerange <00> endcodespacerange beginbfchar <01> <0041> endbfchar", false, 0},
      {"beginbfchar <01> <0041> endbfchar", false, 0},
      {"begincodespacerange <00> <FF> endcodespacerange beginbfrange <000000> <FFFFFF> <0041> endbfrange", true, 0},
  };
  for (const auto& c : cases) {
    bool one = false;
    const auto r = TPDFFontCollection::ParseToUnicode(c.text, one);
    EXPECT_EQ(one, c.oneByte) << c.text;
    EXPECT_EQ(r.size(), c.ranges) << c.text;
  }
  bool one = false;
  std::array<std::u16string, 256> unicode;
  TPDFFontCollection::ApplyToUnicodeRanges(TPDFFontCollection::ParseToUnicode(cases[0].text, one), unicode);
  EXPECT_EQ(unicode[32], u"A");
  EXPECT_EQ(unicode[34], u"C");
  EXPECT_EQ(unicode[35], u"");
  TPDFFontCollection::ApplyToUnicodeRanges(TPDFFontCollection::ParseToUnicode(cases[1].text, one), unicode);
  EXPECT_EQ(unicode[2], u"b");
}

TEST(FontCollection, SplitCodesAndParents) {
  TPDFFontCollection fonts;
  const int32_t rksj = fonts.LoadPredefinedCMap("90ms-RKSJ-H");
  ASSERT_GE(rksj, 0);
  std::vector<uint16_t> codes;
  // 0x82 is a lead byte and takes 0xA0 with it, so four bytes give three codes. The literal is
  // split because "\xa0B" would be read as one hex escape.
  EXPECT_TRUE(fonts.SplitCodesByCMap(rksj,
                                     "A\x82\xa0"
                                     "B",
                                     codes));
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x41, 0x82a0, 0x42}));
  EXPECT_FALSE(fonts.SplitCodesByCMap(-1, "AB", codes));
  const int32_t v = fonts.LoadPredefinedCMap("UniJIS-UCS2-V");
  // The vertical map holds only what differs from its horizontal parent, so U+3042, the same in
  // both directions, is found by going on to the parent.
  EXPECT_NE(fonts.CMaps[size_t(v)]->ParentIndex, -1);
  EXPECT_EQ(fonts.MapCodeToCID(v, 0x3042), fonts.MapCodeToCID(fonts.LoadPredefinedCMap("UniJIS-UCS2-H"), 0x3042));
  // An embedded CMap that names itself as parent ends the look-up.
  const int32_t self = fonts.AddCMapFromText("Loop", "/Loop usecmap begincmap endcmap ");
  // Set by hand, so the loop is there however usecmap was resolved; a look-up that ends without a
  // match returns -1.
  fonts.CMaps[size_t(self)]->ParentIndex = self;
  EXPECT_EQ(fonts.MapCodeToCID(self, 1), -1);
}

TEST(DingbatsFont, BuiltInProgram) {
  const std::string data = GetDingbatsFontData();
  ASSERT_FALSE(data.empty()) << DingbatsFontFileName();
  TPDFTrueTypeParser font;
  font.LoadFromString(data);
  EXPECT_EQ(font.GetGlyphCount(), 205);
  TPDFTTheadTable head;
  font.GetHead(head);
  EXPECT_EQ(head.UnitsPerEm, 2048);
  // The three cmap records are Macintosh Roman (1, 0), Windows symbol (3, 0) and Windows Unicode
  // (3, 1).
  EXPECT_GE(font.FindEncodingRecord(1, 0), 0);
  EXPECT_GE(font.FindEncodingRecord(3, 0), 0);
  const int32_t uni = font.FindEncodingRecord(3, 1);
  ASSERT_GE(uni, 0);
  TPDFTTEncodingRecord rec;
  font.GetEncodingRecord(uni, rec);
  int keys = 0;
  for (int i = 1; i <= 206; ++i) {
    const std::string name = "a" + std::to_string(i);
    const int32_t glyph = font.FindGlyphName(name);
    // A number without a glyph is passed over; the count of 200 at the end keeps the loop from
    // succeeding by skipping too many.
    if (glyph < 0) continue;
    bool found = false;
    for (size_t k = 0; k < rec.Codes.size(); ++k) found = found || (rec.Glyphs[k] == glyph);
    if (i == 80 || (i >= 113 && i <= 116) || i == 159) continue;  // not keys of the dingbat table
    EXPECT_TRUE(found) << name;
    ++keys;
  }
  EXPECT_EQ(keys, 200);
  TPDFTTEncodingRecord mac;
  font.GetEncodingRecord(font.FindEncodingRecord(1, 0), mac);
  ASSERT_EQ(mac.Glyphs.size(), 256u);
  EXPECT_EQ(font.GetGlyphNames()[mac.Glyphs[33]], "a1");
}

// fontTools' ttx, the tool the font was made with, reads the file as the parser does.
TEST(DingbatsFont, TtxShowsGlyphsUnitsAndThreeCmaps) {
  const std::string file = DingbatsFontFileName();
  // A missing file fails the test instead of skipping it, because the build makes the file, unlike
  // the ttx tool.
  ASSERT_TRUE(std::filesystem::exists(file)) << "no dingbats file at " << file << ", where the build puts it";
  const qmtest::RunResult r = qmtest::RunCached(
      {"/usr/bin/python3", "-m", "fontTools.ttx", "-q", "-t", "maxp", "-t", "head", "-t", "cmap", "-o", "-", file},
      120);
  if (!qmtest::OracleAnswered("fontTools.ttx", r)) GTEST_SKIP() << "ttx gave no answer";
  EXPECT_NE(r.out.find("<numGlyphs value=\"205\"/>"), std::string::npos);
  EXPECT_NE(r.out.find("<unitsPerEm value=\"2048\"/>"), std::string::npos);
  for (const char* cmap :
       {"platformID=\"1\" platEncID=\"0\"", "platformID=\"3\" platEncID=\"0\"", "platformID=\"3\" platEncID=\"1\""})
    EXPECT_NE(r.out.find(cmap), std::string::npos) << cmap;
  size_t subtables = 0;
  for (size_t at = r.out.find("<cmap_format_"); at != std::string::npos; at = r.out.find("<cmap_format_", at + 1))
    ++subtables;
  EXPECT_EQ(subtables, 3u);
}

}  // namespace
}  // namespace engine
