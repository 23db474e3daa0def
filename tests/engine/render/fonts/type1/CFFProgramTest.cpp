/*
 * Feeds CFF fonts, built byte by byte in memory, to TPDFType1Decoder and checks what it reads from
 * them. A test fills a TCFFFont, whose Build works out the offsets, or joins the raw bytes itself
 * when the damage or size has to be exact. LoadCFFData or LoadCFF then fills the decoder's public
 * fields: names, charstrings, encoding, subroutines and Font DICT choices. DecodeGlyph comes after
 * loading and leaves its result in GlyphProgram and CurrentFD, which describe the last glyph
 * decoded and so are compared before the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/render/fonts/type1/Type1Decoder.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

using engine::TPDFType1Decoder;
using namespace type1test;

namespace {

// Glyph i is "i 0 rmoveto endchar", so its bytes tell which glyph they came from; glyph 3, for
// example, starts with the number 3.
std::vector<std::string> Glyphs(int Count) {
  std::vector<std::string> g;
  for (int i = 0; i < Count; ++i) g.push_back(Nums({i, 0}) + O(21) + O(14));
  return g;
}

}  // namespace

// Glyph names come from the charset and code names from the encoding, each either predefined by an
// id or given as custom bytes. Glyph 0 is .notdef and custom data does not list it, so the first
// entry of a custom charset or encoding belongs to glyph 1.
TEST(CFFProgramTest, CharsetsAndEncodings) {
  struct Case {
    const char* what;
    TCFFFont font;
    std::vector<std::string> names;  // expected, first ones
    std::vector<std::pair<int, std::string>> codes;
    // Whether glyph 0's charstring is expected to come back empty. The cases with a predefined
    // charset expect that, although Glyphs writes bytes for it; those with custom charset bytes
    // expect it kept.
    bool notdefEmpty;
  };
  std::vector<Case> cases;
  {
    // Code 65 gives "A" although the six glyphs end at "dollar": Encoding holds names, whether or
    // not the font has a glyph for them.
    Case c{"ISOAdobe",
           {},
           {".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar"},
           {{65, "A"}, {32, "space"}},
           true};
    c.font.CharStrings = Glyphs(6);
    cases.push_back(c);
  }
  {
    Case c{"Expert", {}, {".notdef", "space", "exclamsmall", "Hungarumlautsmall"}, {}, true};
    c.font.CharStrings = Glyphs(4);
    c.font.CharsetId = 1;
    c.font.EncodingId = 1;
    cases.push_back(c);
  }
  {
    Case c{"Expert Subset", {}, {".notdef", "space", "dollaroldstyle", "dollarsuperior"}, {}, true};
    c.font.CharStrings = Glyphs(4);
    c.font.CharsetId = 2;
    cases.push_back(c);
  }
  {
    Case c{"custom charset format 0 and encoding format 1",
           {},
           {".notdef", "A", "B", "C", "mine"},
           {{32, "A"}, {33, "B"}, {34, "C"}, {65, "mine"}, {66, ".notdef"}},
           false};
    c.font.CharStrings = Glyphs(5);
    c.font.Strings = {"mine"};
    // String ids 0 to 390 are CFF's standard strings, where 34 to 36 are A to C, so 391 is the
    // first entry of the font's own Strings, "mine".
    c.font.Charset = std::string(1, '\0') + Card16(34) + Card16(35) + Card16(36) + Card16(391);
    // Two ranges of first code and count of further codes: 0x20 with 2 more gives codes 32 to 34
    // to glyphs 1 to 3, and 0x41 with 0 more gives 65 to glyph 4. The explicit length keeps the
    // final zero byte, at which a plain literal would end.
    c.font.EncodingData = std::string("\x01\x02\x20\x02\x41\x00", 6);
    cases.push_back(c);
  }
  {
    Case c{"encoding format 0 with supplements",
           {},
           {".notdef", "A", "B"},
           {{65, "A"}, {66, "B"}, {200, "C"}, {67, ".notdef"}},
           false};
    c.font.CharStrings = Glyphs(3);
    c.font.Charset = std::string(1, '\x01') + Card16(34) + std::string(1, '\x01');
    // The high bit of the format byte announces supplements. Codes 0x41 and 0x42 go to glyphs 1
    // and 2, then one supplement ties code 0xC8 (200) straight to string id 36, "C", which no
    // glyph here bears.
    c.font.EncodingData = std::string("\x80\x02\x41\x42\x01\xC8", 6) + Card16(36);
    cases.push_back(c);
  }
  {
    Case c{"charset range past the glyph count", {}, {".notdef", "A", "B"}, {}, false};
    c.font.CharStrings = Glyphs(3);
    // The range claims 60,001 names from string id 34 on, but only glyphs 1 and 2 are left to
    // name, so reading must stop at B.
    c.font.Charset = std::string(1, '\x02') + Card16(34) + Card16(60000);
    cases.push_back(c);
  }
  {
    Case c{"encoding ranges past code 255", {}, {".notdef", "A"}, {{250, "A"}, {255, ".notdef"}}, false};
    c.font.CharStrings = Glyphs(2);
    c.font.Charset = std::string(1, '\x02') + Card16(34) + Card16(1);
    // One range from 0xFA with 255 more codes would run from 250 to 505. Only code 250 has a
    // glyph, and 255 would need glyph 6, so it stays .notdef; codes above 255 must not be written
    // at all.
    c.font.EncodingData = std::string("\x01\x01\xFA\xFF", 4);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(c.font.Build())) << c.what;
    EXPECT_EQ(d.CharstringType, 2);
    // The size checks are ASSERTs because the lines below index both lists; a failure leaves the
    // whole test, so later cases do not run.
    ASSERT_EQ(d.GlyphNames.size(), c.font.CharStrings.size()) << c.what;
    ASSERT_EQ(d.CharStrings.size(), c.font.CharStrings.size()) << c.what;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(d.GlyphNames[i], c.names[i]) << c.what << " " << i;
    for (const auto& [code, name] : c.codes) EXPECT_EQ(d.Encoding[code], name) << c.what << " " << code;
    EXPECT_EQ(d.CharStrings[0].empty(), c.notdefEmpty) << c.what;
    EXPECT_EQ(d.CharStrings[1], c.font.CharStrings[1]) << c.what;
  }
}

TEST(CFFProgramTest, TopDictValues) {
  struct Case {
    std::string matrix;
    double unitScale;
  };
  // Turns pairs of hex digits into a DICT real: byte 30, then the nibbles, where a is the point, b
  // is E, c is E- and f ends the number. The text needs an even number of digits, since the loop
  // steps by two and would jump over the terminator of an odd one.
  const auto real = [](const char* Nibbles) {
    std::string s(1, char(30));
    for (const char* p = Nibbles; *p; p += 2) s += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return s;
  };
  const std::string zero = Num(0);
  // The expected scale is the matrix's first element times 1000: 0.001 gives 1, 0.0005 gives 0.5
  // and 1E12 gives 1e15. A first element of zero, or no FontMatrix, gives 1.
  const Case cases[] = {
      {real("0a001f") + zero + zero + real("0a001f") + zero + zero + O(1207), 1.0},
      {real("0a0005ff") + zero + zero + real("0a0005ff") + zero + zero + O(1207), 0.5},
      {zero + zero + zero + zero + zero + zero + O(1207), 1.0},
      {real("5c4f") + zero + zero + real("5c4f") + zero + zero + O(1207), 0.5},  // 5E-4
      // Large values with exponents: 6.3116883E5 and 6.3116883E8 (millions of units, as written),
      // 1E12 and, past it, 1E13 (read as 0).
      {real("6a31168830b5ff") + zero + zero + zero + zero + zero + O(1207), 631168830.0},
      {real("6a31168830b8ff") + zero + zero + zero + zero + zero + O(1207), 631168830000.0},
      {real("1b12ff") + zero + zero + zero + zero + zero + O(1207), 1e15},
      {real("1b13ff") + zero + zero + zero + zero + zero + O(1207), 1.0},
      {"", 1.0},
  };
  for (const Case& c : cases) {
    TCFFFont f;
    f.CharStrings = Glyphs(2);
    f.TopExtra = c.matrix;
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(f.Build()));
    // The tolerance is relative because the expected values run from 0.5 to 1e15.
    EXPECT_NEAR(d.UnitScale, c.unitScale, std::fabs(c.unitScale) * 1e-12);
  }
  // DICT operand 28 F8 30 is -2000.
  TCFFFont f;
  f.CharStrings = Glyphs(2);
  f.TopExtra = std::string("\x1C\xF8\x30", 3) + Num(0) + Num(0) + Num(1) + Num(0) + Num(0) + O(1207);
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFFData(f.Build()));
  // The sign is kept: -2000 * 1000.
  EXPECT_DOUBLE_EQ(d.UnitScale, -2000000.0);
}

TEST(CFFProgramTest, CIDKeyedFonts) {
  TCFFFont f;
  f.CharStrings = Glyphs(8);
  // ROS marks the font as CID-keyed and has to open the Top DICT, which is where Build puts
  // TopExtra. Ids 391 and 392 are the two entries of Strings.
  f.TopExtra = Num(391) + Num(392) + Num(0) + O(1230);
  f.Strings = {"Adobe", "Identity"};
  // Format 2: CIDs 100..104 for glyphs 1..5, then 200 and 201.
  f.Charset = std::string(1, '\x02') + Card16(100) + Card16(4) + Card16(200) + Card16(1);
  // Format 3: glyphs 0..3 use Font DICT 1, glyphs 4..7 Font DICT 0.
  f.FDSelectData = std::string(1, '\x03') + Card16(2) + Card16(0) + std::string(1, '\x01') + Card16(4) +
                   std::string(1, '\x00') + Card16(8);
  // The one subroutine of each Font DICT draws a line of its own length, 10 or 20, so the decoded
  // program shows whose subroutine was called.
  f.FDLocalSubrs = {{Nums({0, 10}) + O(5)}, {Nums({0, 20}) + O(5)}};
  // With fewer than 1240 subroutines, Type 2 adds a bias of 107 to the number, so -107 calls
  // subroutine 0.
  f.CharStrings[7] = Nums({-107}) + O(10) + O(14);
  f.CharStrings[2] = Nums({-107}) + O(10) + O(14);
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFFData(f.Build()));
  EXPECT_TRUE(d.IsCIDFont);
  EXPECT_EQ(d.GlyphNames, (std::vector<std::string>{"CID:0", "CID:100", "CID:101", "CID:102", "CID:103", "CID:104",
                                                    "CID:200", "CID:201"}));
  EXPECT_EQ(d.FDSelect, (std::vector<int32_t>{1, 1, 1, 1, 0, 0, 0, 0}));
  ASSERT_EQ(d.FDSubrs.size(), 2u);
  // CID 101 is glyph 2, which FDSelect puts in Font DICT 1, hence the line of 20.
  ASSERT_TRUE(d.DecodeGlyph("CID:101"));
  EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rlineto(0,20)", "endchar"}));
  EXPECT_EQ(d.CurrentFD, 1);
  // "GID:7": no glyph has CID 7, so glyph 7 is drawn with its own Font DICT's subroutines.
  ASSERT_TRUE(d.DecodeGlyph("GID:7"));
  EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rlineto(0,10)", "endchar"}));
  EXPECT_EQ(d.CurrentFD, 0);
  // Glyph 2 again, now by index and after a glyph of Font DICT 0: the Font DICT must be chosen
  // anew for each glyph, not left over from the last.
  ASSERT_TRUE(d.DecodeGlyph("GID:2"));
  EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rlineto(0,20)", "endchar"}));
}

TEST(CFFProgramTest, LocalSubroutinesAndOpenType) {
  TCFFFont f;
  f.CharStrings = Glyphs(3);
  f.CharStrings[1] = Nums({-107}) + O(10) + O(14);
  f.LocalSubrs = {Nums({0, 30}) + O(5)};
  f.PrivateGap = 94;  // Subrs 100 bytes after the Private DICT's start
  const std::string cff = f.Build();
  struct Case {
    const char* what;
    std::string data;
    bool ok;
  };
  // A bare CFF and an OpenType file around it must give the same result. A file with only a "CFF2"
  // table, or a header of major version 2, must be refused.
  const Case cases[] = {
      {"bare", cff, true},
      {"OpenType with CFF at 256", OpenType(cff, 256), true},
      {"OpenType without CFF", OpenType(cff, 256, "CFF2"), false},
      {"CFF2 header", std::string("\x02\x00\x05\x00", 4) + cff.substr(4), false},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    platform::TMemoryStream s;
    s.WriteString(c.data);
    s.SetPosition(0);
    EXPECT_EQ(d.LoadCFF(s), c.ok) << c.what;
    if (!c.ok) continue;
    ASSERT_EQ(d.Subrs.size(), 1u) << c.what;
    // CharsetId is 0, ISOAdobe, so glyph 1, the one that calls the subroutine, is named "space".
    ASSERT_TRUE(d.DecodeGlyph("space")) << c.what;
    EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rlineto(0,30)", "endchar"})) << c.what;
  }
}

// A DICT real number: its text two nibbles a byte, ended by 0xF.
std::string DictReal(const std::string& Text) {
  std::string nibbles;
  for (char c : Text) nibbles += c == '.' ? char(0xA) : c == '-' ? char(0xE) : char(c - '0');
  nibbles += char(0xF);
  // A second 0xF fills the last byte when the count is odd: "0.039625" has 8 nibbles and its end
  // mark makes 9, so it takes 5 bytes after the leading 30.
  if (nibbles.size() % 2) nibbles += char(0xF);
  std::string s(1, char(30));
  for (size_t i = 0; i < nibbles.size(); i += 2) s += static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]);
  return s;
}

// The Subrs entry among the others a Private DICT holds: real numbers, reserved bytes, Subrs
// given as a real or twice, read as the DICT's text form reads them.
TEST(CFFProgramTest, PrivateDictSubrsAmongOtherEntries) {
  const std::string blueScale = DictReal("0.039625") + DictOp(1209);
  const std::string stdHW = DictInt(50) + DictOp(10);
  // Subrs right after the DICT, whose size the five-byte integers fix.
  const auto subrs = [](size_t Size) { return DictInt(static_cast<int32_t>(Size)) + DictOp(19); };
  struct Case {
    const char* what;
    std::function<std::string()> dict;
    size_t subrs;
  };
  // Each offset equals the size of the whole DICT, as the Subrs INDEX follows it directly.
  // BlueScale takes 8 bytes and a Subrs entry 6, giving 14 in the first case. StdHW takes 6, and
  // operand, reserved byte and operator 7 more, giving 13. With Subrs twice it is 6 + 8 + 6 = 20,
  // while the first offset, 1, points into the DICT itself.
  const Case cases[] = {
      {"real BlueScale first", [&] { return blueScale + subrs(blueScale.size() + 6); }, 1},
      {"reserved byte between operand and operator",
       [&] { return stdHW + DictInt(int32_t(stdHW.size() + 7)) + std::string(1, char(22)) + DictOp(19); }, 1},
      {"Subrs as a real, truncated",
       [&] {
         // The real is "13.5": 4 bytes, with 1 for the operator after the 8 of BlueScale, make a
         // DICT of 13. Rounding up to 14 would miss the INDEX by a byte.
         const std::string real = DictReal(std::to_string(blueScale.size() + 5) + ".5");
         return blueScale + real + DictOp(19);
       },
       1},
      {"Subrs twice, the last counts", [&] { return subrs(1) + blueScale + subrs(12 + blueScale.size()); }, 1},
      {"no Subrs", [&] { return blueScale + stdHW; }, 0},
  };
  for (const Case& c : cases) {
    TCFFFont f;
    f.CharStrings = Glyphs(3);
    f.CharStrings[1] = Nums({-107}) + O(10) + O(14);
    f.LocalSubrs = {Nums({0, 30}) + O(5)};
    f.PrivateDict = c.dict();
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(f.Build())) << c.what;
    ASSERT_EQ(d.Subrs.size(), c.subrs) << c.what;
    if (c.subrs == 0) continue;
    ASSERT_TRUE(d.DecodeGlyph("space")) << c.what;
    EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rlineto(0,30)", "endchar"})) << c.what;
  }
}

TEST(CFFProgramTest, DamagedProgramsStayInBounds) {
  TCFFFont f;
  f.CharStrings = Glyphs(5);
  f.TopExtra = Num(391) + Num(392) + Num(0) + O(1230);
  f.Strings = {"Adobe", "Identity"};
  f.Charset = std::string(1, '\x02') + Card16(1) + Card16(65000);
  // One range gives every glyph Font DICT 7, which the FDArray does not have, and its end, 60,000,
  // lies far past the five glyphs.
  f.FDSelectData = std::string(1, '\x03') + Card16(1) + Card16(0) + std::string(1, '\x07') + Card16(60000);
  f.FDLocalSubrs = {{}};
  const std::string good = f.Build();
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFFData(good));
  // The list is cut to the glyph count, but the index 7 is kept as read, so code using FDSelect
  // has to check it against FDSubrs.
  EXPECT_EQ(d.FDSelect, (std::vector<int32_t>(5, 7)));
  EXPECT_TRUE(d.DecodeGlyph("GID:4"));
  EXPECT_FALSE(d.DecodeGlyph("GID:5"));  // one past the last glyph: an empty charstring
  EXPECT_FALSE(d.DecodeGlyph("GID:x"));
  EXPECT_FALSE(d.DecodeGlyph("GID:"));

  // An INDEX of 65,535 items with 4-byte offsets past the data.
  std::string huge = std::string("\x01\x00\x04\x04", 4) + Card16(65535) + std::string(1, '\x04');
  for (int i = 0; i < 100; ++i) huge += std::string("\x7F\xFF\xFF\xFF", 4);
  TPDFType1Decoder h;
  // Damage after a valid header gives a font with no glyphs, not a failed load, so a true result
  // does not mean there is anything to draw.
  EXPECT_TRUE(h.LoadCFFData(huge));
  EXPECT_TRUE(h.GlyphNames.empty());

  // Tries prefixes about a tenth of the font apart, starting with no bytes at all. Results are
  // ignored, as a cut font may load or not; only staying in bounds matters. The inner loop holds
  // references into GlyphNames, so DecodeGlyph must not change that list.
  for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 10)) {
    TPDFType1Decoder c;
    c.LoadCFFData(good.substr(0, cut));
    for (const std::string& name : c.GlyphNames) c.DecodeGlyph(name);
  }
  // Offset sizes outside 1..4: a few bytes cannot hold 65,535 items.
  for (const char offSize : {'\x00', '\x05'}) {
    // With an offset size of 0 the 65,536 offsets take no bytes, so checking only that they fit in
    // the data would let the huge count through.
    TCFFFont small;
    small.CharStrings = Glyphs(2);
    std::string bytes = small.Build();
    // The Name INDEX's count, then its offset size: made 65,535 items of no size.
    bytes.replace(4, 3, Card16(65535) + std::string(1, offSize));
    TPDFType1Decoder z;
    EXPECT_TRUE(z.LoadCFFData(bytes));
    EXPECT_TRUE(z.GlyphNames.empty()) << int(offSize);
  }
  // Offsets that decrease.
  TPDFType1Decoder b;
  // Two items with offsets 5, 2 and 6: the first would be -3 bytes long, a huge size if taken as
  // unsigned. The last offset does fit the five data bytes, so only the order is wrong.
  std::string decreasing =
      std::string("\x01\x00\x04\x04", 4) + Card16(2) + std::string("\x01\x05\x02\x06", 4) + "abcde";
  EXPECT_TRUE(b.LoadCFFData(decreasing));
  EXPECT_TRUE(b.GlyphNames.empty());
}

// Indexes that many entries name: thousands of Top DICTs naming one CharStrings INDEX of 65,535
// glyphs, and thousands of Font DICTs naming one Private DICT whose Subrs INDEX holds 65,535
// subroutines. Each is read a bounded number of times, not once per entry.
TEST(CFFProgramTest, IndexesNamedByManyEntriesAreReadBoundedTimes) {
  const std::string header = {1, 0, 4, 4};
  const std::string name = Index({"T"});
  const std::vector<std::string> glyphs(65535, O(14));
  const std::vector<std::string> strings = {"Adobe", "Identity"};
  {
    const size_t entries = 20000;
    // Six placeholder bytes stand for each Top DICT, a five-byte integer and its operator, so the
    // INDEX's size is known before the offset that depends on it.
    const size_t topSize = Index(std::vector<std::string>(entries, std::string(6, 'x'))).size();
    const size_t at = header.size() + name.size() + topSize + Index({}).size() * 2;
    const std::vector<std::string> tops(entries, DictInt(int32_t(at)) + DictOp(17));
    const std::string cff = header + name + Index(tops) + Index({}) + Index({}) + Index(glyphs);
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(cff));
    // One reading of the glyphs, not 20,000 of them, which would be over 1.3 billion entries.
    EXPECT_EQ(d.GlyphNames.size(), 65535u);
    EXPECT_TRUE(d.DecodeGlyph("GID:65534"));
  }
  {
    // Top DICT: ROS, CharStrings, FDSelect (every glyph in Font DICT 0), FDArray; then the
    // CharStrings, the FDSelect, the Font DICTs, one Private DICT and its Subrs.
    const size_t fonts = 5000;
    const std::string ros = Num(391) + Num(392) + Num(0) + O(1230);
    const auto topDict = [&](size_t CharStrings, size_t FDSelect, size_t FDArray) {
      return ros + DictInt(int32_t(CharStrings)) + DictOp(17) + DictInt(int32_t(FDSelect)) + DictOp(1237) +
             DictInt(int32_t(FDArray)) + DictOp(1236);
    };
    // DictInt takes five bytes for any value, so zeros give the final size.
    const size_t topSize = topDict(0, 0, 0).size();
    const size_t start = header.size() + name.size() + Index({std::string(topSize, 'x')}).size() +
                         Index(strings).size() + Index({}).size();
    const size_t charStringsAt = start;
    const size_t fdSelectAt = charStringsAt + Index(glyphs).size();
    const std::string fdSelect = std::string(1, '\x03') + Card16(1) + Card16(0) + '\0' + Card16(65535);
    const size_t fdArrayAt = fdSelectAt + fdSelect.size();
    // A Font DICT is 11 bytes: the Private DICT's size and offset at five each, and the operator.
    const size_t fdArraySize = Index(std::vector<std::string>(fonts, std::string(11, 'x'))).size();
    const size_t privateAt = fdArrayAt + fdArraySize;
    // The DICT is six bytes long, so offset 6 puts its Subrs INDEX right behind it.
    const std::string priv = DictInt(6) + DictOp(19);
    const std::string top = topDict(charStringsAt, fdSelectAt, fdArrayAt);
    const std::vector<std::string> fds(fonts, DictInt(int32_t(priv.size())) + DictInt(int32_t(privateAt)) + DictOp(18));
    const std::string cff = header + name + Index({top}) + Index(strings) + Index({}) + Index(glyphs) + fdSelect +
                            Index(fds) + priv + Index(std::vector<std::string>(65535, O(11)));
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(cff));
    ASSERT_TRUE(d.IsCIDFont);
    EXPECT_EQ(d.FDSubrs.size(), TPDFType1Decoder::MaxFontDicts);
    size_t read = 0;
    for (const auto& list : d.FDSubrs) read += list.size();
    EXPECT_GE(read, 65535u);
    // The extra 65,535 leaves room for one whole list that starts just below the cap.
    EXPECT_LE(read, TPDFType1Decoder::MaxFontDictSubrs + 65535);
    // The first Font DICT, which all the glyphs use, must still have its full list.
    EXPECT_EQ(d.FDSubrs[0].size(), 65535u);
    EXPECT_TRUE(d.DecodeGlyph("GID:3"));
  }
}
