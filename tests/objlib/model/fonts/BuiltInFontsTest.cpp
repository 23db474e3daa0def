// The standard fonts from built-in data and the font description.
#include <gtest/gtest.h>

#include "objlib/model/fonts/BuiltInFonts.h"
#include "objlib/model/fonts/FontDescription.h"

using namespace objlib;

TEST(BuiltInFonts, ExactNamesOnly) {
  // Names are compared with their case, and a common substitute such as Arial is not mapped to
  // Helvetica. A caller that wants a replacement has to choose it before asking.
  EXPECT_EQ(CreateBuiltInFont("helvetica"), nullptr);
  EXPECT_EQ(CreateBuiltInFont("Arial"), nullptr);
  EXPECT_EQ(CreateBuiltInFont(""), nullptr);
  auto helvetica = CreateBuiltInFont("Helvetica");
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->GetWidth("space"), 278);
  EXPECT_EQ(helvetica->GetWidth("A"), 667);
  EXPECT_EQ(helvetica->GetWidth("a"), 556);
  // Unknown glyphs give -1, which differs from any real width. The name "a1" is a glyph of
  // ZapfDingbats, so -1 here also shows that each font searches its own table.
  EXPECT_EQ(helvetica->GetWidth(""), -1);
  EXPECT_EQ(helvetica->GetWidth("nosuchglyph"), -1);
  EXPECT_EQ(helvetica->GetWidth("a1"), -1);
  EXPECT_EQ(helvetica->EncodingName, "StandardEncoding");
  EXPECT_EQ(helvetica->Encoding[65], "A");
  // Code 39 is the curly quote in StandardEncoding, not the straight one of ASCII.
  EXPECT_EQ(helvetica->Encoding[39], "quoteright");
  // A code with no glyph holds an empty name.
  EXPECT_EQ(helvetica->Encoding[128], "");
}

TEST(BuiltInFonts, MetricsTable) {
  struct {
    const char* name;
    double ascent, descent;
    // Left, bottom, right, top, the order in which the loop compares them.
    double bbox[4];
    int32_t widths;
  } cases[] = {
      {"Courier", 629, -157, {-23, -250, 715, 805}, 315},
      {"Courier-Bold", 629, -157, {-113, -250, 749, 801}, 315},
      {"Courier-BoldOblique", 629, -157, {-57, -250, 869, 801}, 315},
      {"Courier-Oblique", 629, -157, {-27, -250, 849, 805}, 315},
      {"Helvetica", 718, -207, {-166, -225, 1000, 931}, 315},
      {"Helvetica-Bold", 718, -207, {-170, -228, 1003, 962}, 315},
      {"Helvetica-BoldOblique", 718, -207, {-174, -228, 1114, 962}, 315},
      {"Helvetica-Oblique", 718, -207, {-170, -225, 1116, 931}, 315},
      {"Symbol", 1010, -293, {-180, -293, 1090, 1010}, 190},
      {"Times-Bold", 683, -217, {-168, -218, 1000, 935}, 315},
      {"Times-BoldItalic", 683, -217, {-200, -218, 996, 921}, 315},
      {"Times-Italic", 683, -217, {-169, -217, 1010, 883}, 315},
      {"Times-Roman", 683, -217, {-168, -218, 1000, 898}, 315},
      {"ZapfDingbats", 820, -143, {-1, -143, 981, 820}, 202},
  };
  // This has to be fatal: the loop indexes BuiltInFontNames with positions of this table, and a
  // shorter list would be read past its end.
  ASSERT_EQ(std::size(cases), BuiltInFontNames.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_STREQ(BuiltInFontNames[i], c.name);
    // The index is the position in BuiltInFontNames, so the rows above must stay in that order.
    EXPECT_EQ(BuiltInFontIndex(c.name), int32_t(i));
    auto font = CreateBuiltInFont(c.name);
    ASSERT_NE(font, nullptr) << c.name;
    EXPECT_EQ(font->Name, c.name);
    EXPECT_EQ(font->Ascent, c.ascent) << c.name;
    EXPECT_EQ(font->Descent, c.descent) << c.name;
    EXPECT_EQ(font->FontBBox->Left, c.bbox[0]) << c.name;
    EXPECT_EQ(font->FontBBox->Bottom, c.bbox[1]) << c.name;
    EXPECT_EQ(font->FontBBox->Right, c.bbox[2]) << c.name;
    EXPECT_EQ(font->FontBBox->Top, c.bbox[3]) << c.name;
    EXPECT_EQ(font->WidthCount, c.widths) << c.name;
    // Every entry is found by its own name, whatever the order of the table.
    for (int32_t k = 0; k < font->WidthCount; ++k)
      EXPECT_EQ(font->GetWidth(font->GetWidthName(k)), font->GetWidthValue(k)) << c.name << " " << k;
    // A search limited to position 0 is a prefix test. It selects the four Courier fonts, which
    // are monospaced, so each glyph must be 600 wide.
    if (std::string(c.name).rfind("Courier", 0) == 0) {
      for (int32_t k = 0; k < font->WidthCount; ++k) EXPECT_EQ(font->GetWidthValue(k), 600);
    }
  }
  // The index lookup minds case too and answers -1 for a name it does not have.
  EXPECT_EQ(BuiltInFontIndex("Times-roman"), -1);
}

TEST(BuiltInFonts, SymbolicEncodings) {
  auto symbol = CreateBuiltInFont("Symbol");
  // Symbol has an encoding of its own: code 97, the letter a in Helvetica, is alpha here.
  EXPECT_EQ(symbol->Encoding[97], "alpha");
  EXPECT_EQ(symbol->GetWidth("alpha"), 631);
  auto dingbats = CreateBuiltInFont("ZapfDingbats");
  EXPECT_EQ(dingbats->Encoding[33], "a1");
  EXPECT_EQ(dingbats->Encoding[32], "space");
  EXPECT_EQ(dingbats->GetWidth("a1"), 974);
  // WinAnsi fills code 128, which was empty in Helvetica's StandardEncoding above, so the vectors
  // must not be mixed up.
  EXPECT_EQ(EncodingVectorNames(evWinAnsi)[128], "Euro");
  // EXPECT_STREQ tells null from empty text, so an unused code must give an empty string that
  // callers can read without a null test.
  EXPECT_STREQ(EncodingGlyphName(evMacExpert, 0x41), "");
}

TEST(FontDescription, DefaultsAndStreams) {
  TvnFont font;
  EXPECT_EQ(font.GetName(), "Arial");
  EXPECT_EQ(font.GetSize(), 8);
  EXPECT_EQ(font.GetStyle(), 0);
  EXPECT_EQ(font.GetColor(), 0u);
  EXPECT_EQ(font.GetEncoding(), feWinAnsiEncoding);
  // There is no stream until one is loaded, so callers have to expect null.
  EXPECT_EQ(font.GetFontStream(), nullptr);
  EXPECT_EQ(font.GetFontFileName(), "");
  platform::TMemoryStream first, second;
  first.Write("first program", 13);
  second.Write("two", 3);
  // The source is not rewound after being written, yet the whole of its 13 bytes is expected in
  // the font.
  font.LoadFromStream(first);
  EXPECT_EQ(font.GetFontStream()->AsString(), "first program");
  font.LoadFromStream(second);
  ASSERT_NE(font.GetFontStream(), nullptr);
  // The second load replaces the first. Writing over the old bytes without shortening them would
  // leave "twost program".
  EXPECT_EQ(font.GetFontStream()->AsString(), "two");
  // The stream stands at its start, even after AsString has read it, so the next reader gets the
  // program from its first byte.
  EXPECT_EQ(font.GetFontStream()->Position(), 0);
}
