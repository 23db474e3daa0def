// The installed fonts as the page editor lists them, and texts measured in a font of the annotation
// model through the GDI stand-in.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <limits>
#include <set>

#include "app/shell/core/ProgramState.h"
#include "app/workspace/objects/TextMeasure.h"
#include "platform/gdi/fonts/FontFamilies.h"

using namespace app;

namespace {

TPropFont Font(const std::string& Name, uint16_t Size, uint8_t Bold = 0, uint8_t Italic = 0) {
  TPropFont F;
  F.Name = Name;
  F.Size = Size;
  F.Bold = Bold;
  F.Italic = Italic;
  return F;
}

// The result of MeasureText is read from Size alone, so a failed measurement shows up as -1 in
// both fields.
TTextSize Measure(const std::string& Text, const TPropFont& F, double Scale = 1) {
  TTextSize Size;
  MeasureText(Text, F, Size, Scale);
  return Size;
}

}  // namespace

TEST(TextMeasure, ListFontsGivesEveryScalableFamilyOnceWithTheStandardSizes) {
  // A leftover entry shows that ListFonts replaces the list: "=1" would fail the comparison with
  // the standard sizes below.
  FontList = {"stale=1"};
  ListFonts();
  ASSERT_FALSE(FontList.empty());
  EXPECT_EQ(ScreenLogPixelsY, 96);
  std::set<std::string> Names;
  for (size_t i = 0; i < FontList.size(); ++i) {
    const std::string& E = FontList[i];
    const size_t Eq = E.find('=');
    ASSERT_NE(Eq, std::string::npos) << E;
    // The substring keeps its '=', so kStandardFontSizes has to begin with one.
    EXPECT_EQ(E.substr(Eq), kStandardFontSizes) << E;
    std::string Lower = E.substr(0, Eq);
    // The cast matters because tolower is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    for (char& C : Lower) C = char(tolower(uint8_t(C)));
    EXPECT_TRUE(Names.insert(Lower).second) << "listed twice: " << E;
    EXPECT_NE(E[0], '@');
    if (i > 0) {
      // Equal neighbours pass here; the set insertion above is what catches duplicates differing
      // only in case.
      EXPECT_LE(strcasecmp(FontList[i - 1].c_str(), E.c_str()), 0) << "not sorted at " << E;
    }
  }
  // The loop above checks what is listed; this one checks that no family is missing. Longer names
  // are looked up by their first 63 bytes.
  for (const std::string& Family : platform::gdi::FontFamilyNames(platform::gdi::DEFAULT_CHARSET)) {
    std::string Lower = Family.substr(0, 63);
    for (char& C : Lower) C = char(tolower(uint8_t(C)));
    EXPECT_TRUE(Names.count(Lower)) << Family;
  }
  EXPECT_TRUE(Names.count("arial"));  // Windows faces the documents name are offered through their aliases
  // FontList is shared program state, so it is emptied for whatever runs next.
  FontList.clear();
}

// Sizes are scaled and rounded half up before measuring: 10 pt at 1.5 is 15 pt, 11 pt at 1.5 is 17.
TEST(TextMeasure, ScaledSizesRoundHalfUp) {
  const std::string Text = "The quick brown fox jumps over the lazy dog";
  const TTextSize Scaled = Measure(Text, Font("Arial", 10), 1.5);
  const TTextSize Direct = Measure(Text, Font("Arial", 15));
  // Without this, two failed measurements of -1 would compare equal and pass.
  ASSERT_GT(Direct.cx, 0);
  EXPECT_EQ(Scaled.cx, Direct.cx);
  EXPECT_EQ(Scaled.cy, Direct.cy);
  EXPECT_EQ(Measure(Text, Font("Arial", 11), 1.5).cx, Measure(Text, Font("Arial", 17)).cx);
  // Sizes 16 and 17 must differ in width, or the line above could not tell 16.5 rounded up from
  // 16.5 cut down.
  EXPECT_GT(Measure(Text, Font("Arial", 17)).cx, Measure(Text, Font("Arial", 16)).cx);
  EXPECT_GT(Measure(Text, Font("Arial", 15, 1)).cx, Direct.cx);  // bold is wider
  // An unknown face measures in the font that stands in for it; a name past the field is cut.
  EXPECT_GT(Measure(Text, Font("No Such Face", 15)).cx, 0);
  EXPECT_GT(Measure(Text, Font(std::string(40, 'x'), 15)).cx, 0);
  const TTextSize Empty = Measure("", Font("Arial", 15));
  EXPECT_EQ(Empty.cx, 0);
  // Empty text has no width but keeps the height of a line.
  EXPECT_EQ(Empty.cy, Direct.cy);
}

TEST(TextMeasure, WhatCannotBeMeasuredGivesMinusOne) {
  const struct {
    TPropFont Font;
    double Scale;
  } Cases[] = {
      {Font("", 10), 1},
      {Font("Arial", 10), std::nan("")},
      {Font("Arial", 10), std::numeric_limits<double>::infinity()},
      {Font("Arial", 10), -2},
      {Font("Arial", 65535), 1e6},
  };
  // The last case scales to 65535 * 1e6 = 65,535,000,000, far beyond a 32-bit integer.
  for (const auto& C : Cases) {
    const TTextSize Size = Measure("Text", C.Font, C.Scale);
    EXPECT_EQ(Size.cx, -1) << C.Font.Name << " " << C.Scale;
    EXPECT_EQ(Size.cy, -1);
    // Starting from zeros shows that the -1 values are written by the call.
    std::array<int32_t, 3> Metrics{};
    MeasureTextLines("Text", C.Font, Metrics, C.Scale);
    EXPECT_EQ(Metrics, (std::array<int32_t, 3>{-1, -1, -1}));
  }
}

TEST(TextMeasure, LinesGiveTheWidestLineAndTheHeightOfAllLines) {
  const TPropFont F = Font("Arial", 12);
  const TTextSize Wide = Measure("WWWWWWWW", F);
  const struct {
    std::string Text;
    int32_t Lines;
  } Cases[] = {{"ab\r\nWWWWWWWW\ncd", 3}, {"WWWWWWWW\rx", 2}, {"WWWWWWWW\n", 1}, {"a\n\nWWWWWWWW", 3}, {"WWWWWWWW", 1}};
  // CR LF, CR and LF each end one line. A blank line in the middle counts, so "a\n\nWWWWWWWW" has
  // 3, but a final break adds none, so "WWWWWWWW\n" has 1.
  for (const auto& C : Cases) {
    std::array<int32_t, 3> Metrics{};
    MeasureTextLines(C.Text, F, Metrics, 1);
    EXPECT_EQ(Metrics[0], Wide.cx) << C.Text;
    EXPECT_EQ(Metrics[1], Wide.cy) << C.Text;
    EXPECT_EQ(Metrics[2], C.Lines * Wide.cy) << C.Text;
  }
  // Unlike Measure with empty text, which gives width 0 and a height, MeasureTextLines reports -1
  // throughout when no line has width.
  for (const std::string Nothing : {"", "\n\n"}) {
    std::array<int32_t, 3> Metrics{};
    MeasureTextLines(Nothing, F, Metrics, 1);
    EXPECT_EQ(Metrics, (std::array<int32_t, 3>{-1, -1, -1})) << "lines without width";
  }
}
