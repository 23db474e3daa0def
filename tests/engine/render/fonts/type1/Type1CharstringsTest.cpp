/*
 * Decodes Type 1 charstrings with DecodeGlyph and compares GlyphProgram, the decoder's list of
 * operations as text, with the expected entries. Prepare loads plain charstrings and subroutines
 * straight into the decoder's fields, so most cases need neither a font file nor encryption. The
 * remaining tests cover encrypted charstrings and programs that would run on without end unless
 * the decoder limited its work.
 */
#include <gtest/gtest.h>

#include "engine/render/fonts/type1/Type1Decoder.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

using engine::TPDFType1Decoder;
using namespace type1test;

namespace {

using Program = std::vector<std::string>;

// A decoder holding plain (lenIV -1) Type 1 charstrings: "G" is the glyph under test.
void Prepare(TPDFType1Decoder& D, const std::string& Glyph,
             const std::vector<std::pair<int, std::string>>& Subrs = {}) {
  D.LenIV = -1;
  // The names matter: seac finds its parts through StandardEncoding, where 65 is A and 194 is
  // acute.
  D.GlyphNames = {"G", "A", "acute"};
  D.CharStrings = {Glyph, Nums({20, 600}) + O(13) + Nums({0, 0}) + O(21) + Nums({100}) + O(6) + O(14),
                   Nums({30, 300}) + O(13) + Nums({5, 5}) + O(21) + O(14)};
  for (const auto& [n, bytes] : Subrs) {
    // SubrNumbers and Subrs stay in step: the number at an index belongs to the bytes at the same
    // index.
    D.SubrNumbers.push_back(n);
    D.Subrs.push_back(bytes);
  }
}

// Builds a flex the Type 1 way: othersubr 1 starts it, othersubr 2 follows each move, and
// othersubr 0 ends it with the height 50 and the end point. Seven moves make one flex entry; with
// five, the moves vanish and only setcurrentpoint remains. The moves add up to (150,10), so the
// expected setcurrentpoint(300,0) proves that its values come from the operands.
std::string Flex(int Points) {
  std::string s = Nums({0, 500}) + O(13) + Nums({0, 1}) + O(1216);
  const int moves[7][2] = {{0, 10}, {20, 5}, {30, 5}, {40, 0}, {30, -5}, {20, -5}, {10, 0}};
  for (int i = 0; i < Points; ++i) s += Nums({moves[i][0], moves[i][1]}) + O(21) + Nums({0, 2}) + O(1216);
  return s + Nums({50, 300, 0, 3, 0}) + O(1216) + O(1217) + O(1217) + O(1233) + O(14);
}

}  // namespace

TEST(Type1CharstringsTest, GoldenPrograms) {
  std::vector<std::pair<int, std::string>> chain;
  // Subroutine i leaves i on the stack and calls i+1. The glyph itself is level 1, so subroutine
  // 17 runs at level 19 and its call to 18 is ignored. The numbers 0 to 17 remain, and endchar
  // comes after them.
  for (int i = 0; i < 25; ++i) chain.push_back({i, Nums({i, i + 1}) + O(10) + O(11)});
  Program nested = {"hsbw(0,500)"};
  for (int i = 0; i <= 17; ++i) nested.push_back(std::to_string(i));
  nested.push_back("endchar");
  struct Case {
    const char* what;
    std::string glyph;
    std::vector<std::pair<int, std::string>> subrs;
    Program expected;
  };
  // Numbers that no operator consumes become entries of their own, such as the 5 handed to
  // othersubr 3. Division by zero yields 0, and a missing operand leaves an empty place at the
  // front: "rlineto(,5)". The short curve forms are widened to six operands, so 1 2 3 4 vhcurveto
  // becomes 0,1,2,3,4,0. A seac is replaced by the base glyph's program, a seac entry and the
  // accent's program; if a code has no glyph name, it is dropped whole.
  const Case cases[] = {
      {"0 0 hsbw alone", Nums({0, 0}) + O(13), {}, {"hsbw(0,0)"}},
      {"flex with setcurrentpoint",
       Flex(7),
       {},
       {"hsbw(0,500)", "flex(0,10,20,5,30,5,40,0,30,-5,20,-5,10,0)", "setcurrentpoint(300,0)", "endchar"}},
      {"flex ended after five points", Flex(5), {}, {"hsbw(0,500)", "setcurrentpoint(300,0)", "endchar"}},
      {"hint replacement",
       Nums({0, 500}) + O(13) + Nums({5, 1, 3}) + O(1216) + O(1217) + O(10) + O(14),
       {{3, Nums({0, 10}) + O(5) + O(11)}},
       {"hsbw(0,500)", "5", "rlineto(0,10)", "endchar"}},
      {"seac 65 194",
       Nums({0, 500}) + O(13) + Nums({30, 100, 200, 65, 194}) + O(1206),
       {},
       {"hsbw(0,500)", "hsbw(20,600)", "rmoveto(0,0)", "rlineto(100,0)", "endchar", "seac(30,100,200)", "hsbw(30,300)",
        "rmoveto(5,5)", "endchar"}},
      {"seac with an unencoded code",
       Nums({0, 500}) + O(13) + Nums({30, 100, 200, 65, 0}) + O(1206) + O(14),
       {},
       {"hsbw(0,500)", "endchar"}},
      {"div",
       Nums({0, 500}) + O(13) + Nums({7, 2}) + O(1212) + Nums({1, 0}) + O(1212) + O(14),
       {},
       {"hsbw(0,500)", "3.5", "0", "endchar"}},
      {"25 nested callsubr stop at 19 levels", Nums({0, 500}) + O(13) + Nums({0}) + O(10) + O(14), chain, nested},
      {"curves and lines",
       Nums({0, 500}) + O(13) + Nums({1, 2, 3, 4, 5, 6}) + O(8) + Nums({1, 2, 3, 4}) + O(30) + Nums({1, 2, 3, 4}) +
           O(31) + Nums({7}) + O(7) + Nums({8}) + O(22) + Nums({9}) + O(4) + O(9) + O(14),
       {},
       {"hsbw(0,500)", "rrcurveto(1,2,3,4,5,6) rr", "rrcurveto(0,1,2,3,4,0) vh", "rrcurveto(1,0,2,3,0,4) hv",
        "rlineto(0,7)", "rmoveto(8,0)", "rmoveto(0,9)", "closepath", "endchar"}},
      {"hints, sbw, counter control dropped",
       Nums({1, 2, 3, 4}) + O(1207) + Nums({10, 20}) + O(1) + Nums({30, 40}) + O(3) + Nums({1, 2, 2, 12}) + O(1216) +
           O(1200) + O(14),
       {},
       {"sbw(1,2,3,4)", "hstem(10,20)", "vstem(30,40)", "dotsection", "endchar"}},
      {"operator short of operands",
       Nums({0, 500}) + O(13) + Nums({5}) + O(5) + O(14),
       {},
       {"hsbw(0,500)", "rlineto(,5)", "endchar"}},
      {"large numbers",
       Nums({0, 500}) + O(13) + Nums({100000, -100000}) + O(5) + O(14),
       {},
       {"hsbw(0,500)", "rlineto(100000,-100000)", "endchar"}},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    Prepare(d, c.glyph, c.subrs);
    EXPECT_TRUE(d.DecodeGlyph("G")) << c.what;
    EXPECT_EQ(d.GlyphProgram, c.expected) << c.what;
  }
}

TEST(Type1CharstringsTest, EncryptedCharstrings) {
  struct Case {
    int lenIV;
  };
  for (int lenIV : {0, 4}) {
    TPDFType1Decoder d;
    d.LenIV = lenIV;
    d.GlyphNames = {"G"};
    // Byte 8B encodes the number 0 and 0D is hsbw, so both runs must give hsbw(0,0). lenIV counts
    // the lead bytes that decryption discards, and 4330 is the Type 1 charstring key.
    d.CharStrings = {Encrypt(4330, std::string("\x8B\x8B\x0D", 3), lenIV)};
    EXPECT_TRUE(d.DecodeGlyph("G"));
    EXPECT_EQ(d.GlyphProgram, (Program{"hsbw(0,0)"})) << lenIV;
  }
  TPDFType1Decoder d;
  d.LenIV = 4;
  EXPECT_FALSE(d.DecodeGlyph("missing"));
  EXPECT_TRUE(d.GlyphProgram.empty());
}

TEST(Type1CharstringsTest, HostileChartstringsEndInBoundedWork) {
  const std::string self = Nums({0}) + O(10);
  std::string hundred;
  // With 100 calls at each level, the depth limit alone would still allow 100 to the 17th runs at
  // the deepest level, so the total number of operations needs a limit too.
  for (int i = 0; i < 100; ++i) hundred += Nums({0}) + O(10);
  struct Case {
    const char* what;
    std::string glyph;
    std::vector<std::pair<int, std::string>> subrs;
    const char* first;
  };
  // Code 71 is G in StandardEncoding, so the seac names its own glyph as both base and accent.
  // Byte 139 encodes 0, which makes the last case 300000 operands before a single operator.
  const Case cases[] = {
      {"subroutine calling itself", Nums({0, 500}) + O(13) + self, {{0, self}}, "hsbw(0,500)"},
      {"calling itself 100 times a level",
       Nums({0, 500}) + O(13) + self,
       {{0, hundred + Nums({1, 1}) + O(5)}},
       "hsbw(0,500)"},
      {"seac loop", Nums({0, 500}) + O(13) + Nums({0, 0, 0, 71, 71}) + O(1206), {}, "hsbw(0,500)"},
      {"endless numbers", std::string(300000, char(139)) + O(10), {}, "0"},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    Prepare(d, c.glyph, c.subrs);
    d.GlyphNames[0] = "G";
    d.DecodeGlyph("G");
    // Only the bound and the first entry are checked, since where decoding stops within the limit
    // is left open.
    EXPECT_LE(d.GlyphProgram.size(), size_t(TPDFType1Decoder::MaxGlyphOperations)) << c.what;
    EXPECT_EQ(d.GlyphProgram.front(), c.first) << c.what;
  }
}
