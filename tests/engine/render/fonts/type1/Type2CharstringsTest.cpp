/*
 * Assembles Type 2 charstrings byte by byte, decodes them through TPDFType1Decoder and compares
 * the readable operations left in GlyphProgram with expected text. PrepareType2 fills a decoder
 * with the program under test as glyph G, plus two small glyphs and the subroutines, and must run
 * before DecodeGlyph. The golden table covers operators and operand forms, and the later tests
 * cover subroutine selection, random numbers and programs built to recurse or to pass huge
 * operands. Those last ones check only the length of the result, not its contents.
 */
#include <gtest/gtest.h>

#include "engine/render/fonts/type1/Type1Decoder.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

using engine::TPDFType1Decoder;
using namespace type1test;

namespace {

using Program = std::vector<std::string>;

// A fixed 16.16 operand.
std::string Fixed(int32_t Whole, uint16_t Fraction = 0) {
  // Byte 255 introduces a 32-bit big-endian number with 16 fraction bits. Fixed(2, 0x8000) becomes
  // FF 00 02 80 00, which is 2.5. Only the low 16 bits of Whole are written, so it must lie within
  // -32768 to 32767.
  std::string s(1, char(255));
  s += static_cast<char>((Whole >> 8) & 0xFF);
  s += static_cast<char>(Whole & 0xFF);
  s += static_cast<char>(Fraction >> 8);
  s += static_cast<char>(Fraction & 0xFF);
  return s;
}

// Local and Global become the subroutine lists that callsubr and callgsubr index; left out, they
// are empty.
void PrepareType2(TPDFType1Decoder& D, const std::string& Glyph, std::vector<std::string> Local = {},
                  std::vector<std::string> Global = {}) {
  D.CharstringType = 2;
  D.GlyphNames = {"G", "A", "acute"};
  // The entries run parallel to GlyphNames, so G is glyph 0, which also fixes its place in
  // FDSelect. A and acute are what codes 65 and 194 mean in the standard encoding, so an accented
  // endchar finds its base and accent here.
  D.CharStrings = {Glyph, Nums({100, 0}) + O(21) + Nums({50, 0}) + O(5) + O(14), Nums({10, 10}) + O(21) + O(14)};
  D.Subrs = std::move(Local);
  D.GlobalSubrs = std::move(Global);
}

}  // namespace

TEST(Type2CharstringsTest, GoldenPrograms) {
  // With fewer than 1240 subroutines the operand is biased by 107, so -107 calls entry 0. Only
  // that entry draws (0,77); a wrong bias would draw (1,1) or nothing.
  std::vector<std::string> hundred(100, Nums({1, 1}) + O(5) + O(11));
  hundred[0] = Nums({0, 77}) + O(5) + O(11);
  // The first stack-clearing operator may carry a width as an extra operand. Without this move,
  // the index case would lose the first 3 of hstem(3,4,3) as a width.
  const std::string rm = Nums({0, 0}) + O(21);  // clears the pending width
  struct Case {
    const char* what;
    std::string glyph;
    // Filled only by the callsubr case.
    std::vector<std::string> local;
    // Each list opens with hsbw(0,0), even where the glyph gives a width such as 500. The cases
    // thus prove that the width is taken off the operands, not what its value is.
    Program expected;
  };
  // Operator codes from 1200 up are the two-byte operators, 12 and then the remainder: 1230 is 12
  // 30, roll. Some results are worked out by hand. In flex1 the first five deltas sum to (110,1),
  // so the last operand 15 is horizontal and the vertical delta is -1, closing the height. The
  // large roll turns by 32767 x 32767 x 2, which leaves 2 modulo 3, so 1 2 3 becomes 2 3 1. The
  // mask byte A0 has bits 1,0,1 for three stems. Dividing by zero and the root of -4 both give 0.
  const Case cases[] = {
      {"width before rmoveto", Nums({500, 10, 20}) + O(21) + O(14), {}, {"hsbw(0,0)", "rmoveto(10,20)", "endchar"}},
      {"vmoveto with two operands", Nums({500, 30}) + O(4) + O(14), {}, {"hsbw(0,0)", "rmoveto(0, 30)", "endchar"}},
      {"vmoveto with one operand", Nums({30}) + O(4) + O(14), {}, {"hsbw(0,0)", "rmoveto(0, 30)", "endchar"}},
      {"hmoveto with width",
       Nums({500, 30}) + O(22) + Nums({400}) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(30,0)", "endchar"}},
      {"hintmask after two hstem pairs and a vstem",
       Nums({0, 10, 50, 10}) + O(1) + Nums({5, 10}) + O(19) + std::string(1, char(0xA0)) + Nums({1, 1}) + O(21) + O(14),
       {},
       {"hsbw(0,0)", "hstem(0,10,50,10)", "vstem(5,10)", "hintmask(1,0,1)", "rmoveto(1,1)", "endchar"}},
      {"cntrmask without stems skips nothing",
       O(20) + Nums({1, 1}) + O(21) + O(14),
       {},
       {"hsbw(0,0)", "cntrmask()", "rmoveto(1,1)", "endchar"}},
      {"hintmask without stems skips one byte",
       O(19) + Nums({7}) + Nums({1, 1}) + O(21) + O(14),
       {},
       {"hsbw(0,0)", "hintmask()", "rmoveto(1,1)", "endchar"}},
      {"hstem with width", Nums({600, 0, 10}) + O(18) + O(14), {}, {"hsbw(0,0)", "hstem(0,10)", "endchar"}},
      {"callsubr -107 with 100 subroutines",
       Nums({-107}) + O(10) + O(14),
       hundred,
       {"hsbw(0,0)", "rlineto(0,77)", "endchar"}},
      {"lines",
       rm + Nums({1, 2, 3, 4}) + O(5) + Nums({1, 2, 3}) + O(6) + Nums({4, 5}) + O(7) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "rlineto(1,2)", "rlineto(3,4)", "rlineto(1,0)", "rlineto(0,2)", "rlineto(3,0)",
        "rlineto(0,4)", "rlineto(5,0)", "endchar"}},
      {"curve forms (the seventh rrcurveto operand stays for vvcurveto)",
       rm + Nums({1, 2, 3, 4, 5, 6, 7}) + O(8) + Nums({9, 1, 2, 3, 4}) + O(26) + Nums({9, 1, 2, 3, 4}) + O(27) +
           Nums({1, 2, 3, 4, 5, 6, 7, 8}) + O(24) + Nums({1, 2, 3, 4, 5, 6, 7, 8}) + O(25) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "rrcurveto(1,2,3,4,5,6) rr", "rrcurveto(0,7,9,1,0,2) vv",
        "rrcurveto(1,9,2,3,4,0) hh", "rrcurveto(1,2,3,4,5,6)", "rlineto(7,8) cl", "rlineto(1,2)",
        "rrcurveto(3,4,5,6,7,8) lc", "endchar"}},
      {"vhcurveto 4+8n with last operand",
       rm + Nums({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) + O(30) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "rrcurveto(0,1,2,3,4,0) vh1", "rrcurveto(5,0,6,7,0,8) vh2",
        "rrcurveto(0,9,10,11,12,13) vh3", "endchar"}},
      {"hvcurveto 8n",
       rm + Nums({1, 2, 3, 4, 5, 6, 7, 8}) + O(31) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "rrcurveto(1,0,2,3,0,4) hv4", "rrcurveto(0,5,6,7,8,0) hv5", "endchar"}},
      {"vhcurveto of a count that fits no form",
       rm + Nums({1, 2, 3}) + O(30) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "endchar"}},
      {"hflex",
       rm + Nums({10, 20, 40, 30, 40, 20, 10}) + O(1234) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "t2flex(10,0,20,40,30,0,40,0,20,-40,10,0,50)", "endchar"}},
      {"flex",
       rm + Nums({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 60}) + O(1235) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "t2flex(1,2,3,4,5,6,7,8,9,10,11,12,60)", "endchar"}},
      {"hflex1",
       rm + Nums({10, 5, 20, 10, 30, 30, 20, -10, 10}) + O(1236) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "t2flex(10,5,20,10,30,0,30,0,20,-10,10,-5,50)", "endchar"}},
      {"flex1 wider than high",
       rm + Nums({10, 5, 20, 5, 30, 0, 30, -5, 20, -4, 15}) + O(1237) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "t2flex(10,5,20,5,30,0,30,-5,20,-4,15,-1,50)", "endchar"}},
      {"flex1 higher than wide",
       rm + Nums({5, 10, 5, 20, 0, 30, -5, 30, -4, 20, 15}) + O(1237) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "t2flex(5,10,5,20,0,30,-5,30,-4,20,-1,15,50)", "endchar"}},
      {"accented endchar",
       Nums({0, -50, 65, 194}) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(100,0)", "rlineto(50,0)", "endchar", "seac(0,0,-50)", "rmoveto(10,10)", "endchar",
        "endchar"}},
      {"accented endchar with width",
       Nums({300, 0, -50, 65, 194}) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(100,0)", "rlineto(50,0)", "endchar", "seac(0,0,-50)", "rmoveto(10,10)", "endchar",
        "endchar"}},
      {"index",
       rm + Nums({3, 4, 1}) + O(1229) + O(1) + Nums({7, 0}) + O(1229) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(3,4,3)", "hstem(7,7)", "endchar"}},
      {"roll both ways",
       rm + Nums({1, 2, 3, 3, 1}) + O(1230) + O(1) + Nums({1, 2, 3, 3, -1}) + O(1230) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(3,1,2)", "hstem(2,3,1)", "endchar"}},
      {"roll by nearly 2^31",
       rm + Nums({1, 2, 3, 3}) + Fixed(32767) + Fixed(32767) + O(1224) + Num(2) + O(1224) + O(1230) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(2,3,1)", "endchar"}},
      {"div and sqrt",
       rm + Nums({10, 0}) + O(1212) + Nums({-4}) + O(1226) + Nums({7, 2}) + O(1212) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(0,0,3.5)", "endchar"}},
      {"arithmetic and storage",
       rm + Nums({5}) + O(1209) + Nums({-5}) + O(1209) + O(1210) + Nums({3}) + O(1211) + Nums({2}) + O(1224) + O(1214) +
           Nums({0}) + O(1220) + Nums({0}) + O(1221) + Nums({0}) + O(1221) + O(1228) + O(1227) + O(1218) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(-14,-14)", "endchar"}},
      {"logic and ifelse",
       rm + Nums({1, 0}) + O(1203) + Nums({1, 0}) + O(1204) + Nums({0}) + O(1205) + Nums({4, 4}) + O(1215) +
           Nums({10, 20, 1, 2}) + O(1222) + O(1) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "hstem(0,1,1,1,10)", "endchar"}},
      {"fixed operand",
       rm + Fixed(2, 0x8000) + Nums({0}) + O(5) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "rlineto(2.5,0)", "endchar"}},
      {"unknown operators",
       rm + O(2) + O(15) + O(14),
       {},
       {"hsbw(0,0)", "rmoveto(0,0)", "Unknown: 2", "Unknown: 15", "endchar"}},
  };
  for (const Case& c : cases) {
    // A new decoder for each case keeps stems, storage and widths of one program out of the next.
    TPDFType1Decoder d;
    PrepareType2(d, c.glyph, c.local);
    // Unknown operators and a curve with an operand count that fits no form still count as
    // success; they are reported or dropped, and decoding goes on to endchar.
    EXPECT_TRUE(d.DecodeGlyph("G")) << c.what;
    EXPECT_EQ(d.GlyphProgram, c.expected) << c.what;
  }
}

TEST(Type2CharstringsTest, GlobalSubroutinesAndFontDicts) {
  TPDFType1Decoder d;
  // Each candidate subroutine draws a line with its own numbers, so the output shows which list
  // was used. None ends with a return operator: running off the end goes back to the caller.
  PrepareType2(d, Nums({-107}) + O(29) + Nums({-107}) + O(10) + O(14), {Nums({1, 1}) + O(5)}, {Nums({2, 2}) + O(5)});
  // Glyph 0 selects Font DICT 1, so callsubr must draw (4,4), neither (3,3) from DICT 0 nor (1,1)
  // from Subrs.
  d.FDSelect = {1, 0, 0};
  d.FDSubrs = {{Nums({3, 3}) + O(5)}, {Nums({4, 4}) + O(5)}};
  EXPECT_TRUE(d.DecodeGlyph("G"));
  EXPECT_EQ(d.GlyphProgram, (Program{"hsbw(0,0)", "rlineto(2,2)", "rlineto(4,4)", "endchar"}));
  // A Font DICT outside the FDArray has no local subroutines.
  TPDFType1Decoder e;
  PrepareType2(e, Nums({-107}) + O(10) + O(14), {Nums({1, 1}) + O(5)});
  e.FDSelect = {5};
  EXPECT_TRUE(e.DecodeGlyph("G"));
  // The (1,1) line of Subrs must not appear as a fallback. The call that finds nothing is passed
  // over and the glyph still reaches endchar.
  EXPECT_EQ(e.GlyphProgram, (Program{"hsbw(0,0)", "endchar"}));
}

TEST(Type2CharstringsTest, RandomIsTheSameForAGlyph) {
  const std::string glyph = Nums({0, 0}) + O(21) + O(1223) + O(1223) + O(5) + O(14);
  // Two decoders run the same program, so numbers drawn from a generator shared between them would
  // differ and fail the comparison.
  TPDFType1Decoder a, b;
  PrepareType2(a, glyph);
  PrepareType2(b, glyph);
  a.DecodeGlyph("G");
  b.DecodeGlyph("G");
  // Asserted rather than expected, because entry 2, the line made from the two random numbers, is
  // read below.
  ASSERT_EQ(a.GlyphProgram.size(), 4u);
  EXPECT_EQ(a.GlyphProgram, b.GlyphProgram);
  // Two decoders that both pushed no number would also agree, so the operands must not be blank.
  EXPECT_NE(a.GlyphProgram[2], "rlineto(,)");
}

TEST(Type2CharstringsTest, HostileCharstringsEndInBoundedWork) {
  const std::string self = Nums({-107}) + O(10);
  std::string hundred;
  // With 100 calls in each body, a limit on nesting alone would still allow 100 to the power of
  // the depth calls; the total work has to be bounded too.
  for (int i = 0; i < 100; ++i) hundred += self;
  struct Case {
    const char* what;
    std::string glyph;
    std::vector<std::string> local;
  };
  // Byte 139 encodes the number 0, so the stem case pushes 20000 zeros before hstem and then sends
  // 5000 bytes of 19, the hintmask code. Code 71 is G, which makes the accented glyph its own base
  // and accent.
  const Case cases[] = {
      {"subroutine calling itself", self, {self}},
      {"calling itself 100 times a level", self, {hundred + Nums({1, 1}) + O(5)}},
      {"global subroutine calling itself", Nums({-107}) + O(29), {}},
      {"accented endchar whose base is itself", Nums({0, 0, 71, 71}) + O(14), {}},
      {"many stems and masks", std::string(20000, char(139)) + O(1) + std::string(5000, char(19)), {}},
      {"roll and index of hostile sizes",
       Nums({1, 2, 3}) + Fixed(32767) + Fixed(-32768) + O(1230) + Fixed(30000) + O(1229) + O(14),
       {}},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    // The global subroutine calls itself and is installed for every case, though only the
    // callgsubr case enters it.
    PrepareType2(d, c.glyph, c.local, {Nums({-107}) + O(29)});
    // The result is ignored, since either outcome is acceptable here as long as decoding ends.
    d.DecodeGlyph("G");
    // One entry beyond MaxGlyphOperations is allowed.
    EXPECT_LE(d.GlyphProgram.size(), size_t(TPDFType1Decoder::MaxGlyphOperations) + 1) << c.what;
  }
}
