/*
 * Renders hand-written charstrings with TPDFType1Decoder and compares the path calls, in order,
 * with expected text. The tests fill the decoder's public fields directly, so no font file is
 * parsed: GlyphNames and CharStrings run in parallel, and a key leads to a name and then to the
 * charstring at the same index. RenderGlyph decodes that glyph and replays it onto a TPathText,
 * which turns the calls into strings. The later tests cover the decode cache and lookup by Unicode
 * key.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/render/fonts/type1/Type1Decoder.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

using engine::TPDFMatrix;
using engine::TPDFType1Decoder;
using namespace type1test;

namespace {

// Writes every path call as text.
class TPathText : public engine::TPDFGenericCanvas {
 public:
  std::vector<std::string> Calls;
  void NewPath() override { Calls.push_back("n"); }
  void MoveTo(double X, double Y) override { Calls.push_back("m " + P(X, Y)); }
  void LineTo(double X, double Y) override { Calls.push_back("l " + P(X, Y)); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Calls.push_back("c " + P(X1, Y1) + " " + P(X2, Y2) + " " + P(X3, Y3));
  }
  // Coordinates can be left out because no expected list in Replays holds a "q": a quadratic curve
  // fails the comparison just by showing up, and so does a NewPath.
  void QuadCurveTo(double, double, double, double) override { Calls.push_back("q"); }
  void ClosePath() override { Calls.push_back("h"); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}

 private:
  // Default stream formatting writes 120.0 as "120", so the expected strings can use whole
  // numbers.
  static std::string P(double X, double Y) {
    std::ostringstream s;
    s << X << "," << Y;
    return s.str();
  }
};

}  // namespace

TEST(GlyphRenderingTest, Replays) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* what;
    int type;
    std::string glyph;
    double unitScale;
    TPDFMatrix matrix;
    double x, y;
    Calls expected;
  };
  const TPDFMatrix unit{1, 0, 0, 1, 0, 0};
  // Points are offset by x, y before unitScale or the matrix applies. In the second case (50,0)
  // becomes ((50+5)*2+10, (0+6)*2+20) = (120,32); with unitScale 0.5 and x 100, (50+100)*0.5 gives
  // 75. The 50 itself is the side bearing from hsbw. A close-path "h" goes before each replayed
  // move. In the Type 1 flex the first move (0,10) only sets a reference point: it is added to the
  // next one, (20,5), to give the control point (20,15).
  const Case cases[] = {
      {"Type 1 square",
       1,
       Nums({50, 500}) + O(13) + Nums({0, 0}) + O(21) + Nums({100, 0}) + O(5) + O(9) + O(14),
       1,
       unit,
       0,
       0,
       {"h", "m 50,0", "l 150,0", "h"}},
      {"placed through X, Y and the matrix",
       1,
       Nums({50, 500}) + O(13) + Nums({0, 0}) + O(21) + Nums({100, 0}) + O(5) + O(9) + O(14),
       1,
       TPDFMatrix{2, 0, 0, 2, 10, 20},
       5,
       6,
       {"h", "m 120,32", "l 320,32", "h"}},
      {"unit scale 0.5 also halves X, Y",
       1,
       Nums({50, 500}) + O(13) + Nums({0, 0}) + O(21) + O(14),
       0.5,
       unit,
       100,
       0,
       {"h", "m 75,0"}},
      {"curve with the zero-length line after it",
       2,
       Nums({10, 10}) + O(21) + Nums({1, 2, 3, 4, 5, 6}) + O(8) + O(14),
       1,
       unit,
       0,
       0,
       {"h", "m 10,10", "c 11,12 14,16 19,22", "l 19,22"}},
      {"accent of a Type 2 glyph from (20, 150)",
       2,
       Nums({20, 150, 65, 194}) + O(14),
       1,
       unit,
       0,
       0,
       {"h", "m 100,0", "l 150,0", "h", "m 30,160"}},
      {"Type 2 flex",
       2,
       Nums({0, 0}) + O(21) + Nums({10, 20, 40, 30, 40, 20, 10}) + O(1234) + O(14),
       1,
       unit,
       0,
       0,
       {"h", "m 0,0", "c 10,0 30,40 60,40", "c 100,40 120,0 130,0"}},
      {"Type 1 flex",
       1,
       Nums({0, 500}) + O(13) + Nums({0, 1}) + O(1216) + Nums({0, 10}) + O(21) + Nums({0, 2}) + O(1216) +
           Nums({20, 5}) + O(21) + Nums({0, 2}) + O(1216) + Nums({30, 5}) + O(21) + Nums({0, 2}) + O(1216) +
           Nums({40, 0}) + O(21) + Nums({0, 2}) + O(1216) + Nums({30, -5}) + O(21) + Nums({0, 2}) + O(1216) +
           Nums({20, -5}) + O(21) + Nums({0, 2}) + O(1216) + Nums({10, 0}) + O(21) + Nums({0, 2}) + O(1216) +
           Nums({50, 150, 10, 3, 0}) + O(1216) + O(1217) + O(1217) + O(1233) + Nums({0, 5}) + O(5) + O(14),
       1,
       unit,
       0,
       0,
       {"c 20,15 50,20 90,20", "c 120,15 140,10 150,10", "l 150,15"}},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    d.CharstringType = c.type;
    d.LenIV = -1;
    d.UnitScale = c.unitScale;
    d.GlyphNames = {"G", "A", "acute"};
    // Codes 65 and 194 are A and acute in StandardEncoding, which the accent case relies on. The
    // accent's own move to (10,10) is shifted by (20,150), hence the final "m 30,160".
    d.CharStrings = {c.glyph, Nums({100, 0}) + O(21) + Nums({50, 0}) + O(5) + O(14), Nums({10, 10}) + O(21) + O(14)};
    TPathText canvas;
    double x = c.x, y = c.y;
    EXPECT_TRUE(d.RenderGlyph(x, y, canvas, c.matrix, "G")) << c.what;
    EXPECT_EQ(canvas.Calls, c.expected) << c.what;
    EXPECT_EQ(x, c.x);
  }
}

TEST(GlyphRenderingTest, CachesDecodeOncePerKey) {
  TPDFType1Decoder d;
  d.CharstringType = 2;
  d.GlyphNames = {"G"};
  d.CharStrings = {Nums({1, 1}) + O(21) + O(14)};
  TPathText first, second, missing, again;
  double x = 0, y = 0;
  EXPECT_TRUE(d.RenderGlyph(x, y, first, {1, 0, 0, 1, 0, 0}, "G"));
  d.CharStrings[0] = Nums({9, 9}) + O(21) + O(14);  // a second decoding would see this
  EXPECT_TRUE(d.RenderGlyph(x, y, second, {1, 0, 0, 1, 0, 0}, "G"));
  EXPECT_EQ(first.Calls, second.Calls);
  // DecodeGlyph answers from the same cache, so the program still shows the first charstring's
  // rmoveto(1,1). The leading hsbw(0,0) is added by the decoder; the Type 2 charstring has no such
  // operator.
  EXPECT_TRUE(d.DecodeGlyph("G"));
  EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,0)", "rmoveto(1,1)", "endchar"}));
  // A missing key draws nothing, reports False once and True from the cache after.
  EXPECT_FALSE(d.RenderGlyph(x, y, missing, {1, 0, 0, 1, 0, 0}, "nothing"));
  EXPECT_TRUE(d.RenderGlyph(x, y, again, {1, 0, 0, 1, 0, 0}, "nothing"));
  EXPECT_TRUE(missing.Calls.empty());
  EXPECT_TRUE(again.Calls.empty());
}

TEST(GlyphRenderingTest, UnicodeKeysFindGlyphNames) {
  TPDFType1Decoder d;
  d.CharstringType = 2;
  d.GlyphNames = {".notdef", "alpha", "A"};
  d.CharStrings = {"", Nums({1, 1}) + O(21) + O(14), Nums({2, 2}) + O(21) + O(14)};
  struct Case {
    const char* key;
    bool found;
  };
  // U+2200 is a valid code whose glyph the font lacks, and U+ZZZZ is not hexadecimal: both must
  // fail and not fall back on .notdef.
  const Case cases[] = {{"U+03B1", true}, {"U+0041", true}, {"U+2200", false}, {"U+ZZZZ", false}, {"alpha", true}};
  for (const Case& c : cases) EXPECT_EQ(d.DecodeGlyph(c.key), c.found) << c.key;
}
