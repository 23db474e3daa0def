// The component's routines: units at the one screen resolution, Unicode text search and measure,
// numbers with "." under a comma locale, integers, and the encryption settings' first values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <locale>
#include <numbers>

#include "objlib/model/component/ComponentUtils.h"
#include "platform/graphics/Graphics.h"

namespace objlib {
namespace {

TEST(ComponentUtils, UnitsUseTheOneScreenResolution) {
  EXPECT_EQ(platform::ScreenPixelsPerInch, 96);
  EXPECT_DOUBLE_EQ(PointsToPixels(72), 96);
  EXPECT_DOUBLE_EQ(PixelsToPoints(96), 72);
  EXPECT_DOUBLE_EQ(PixelsToPoints(PointsToPixels(12.5)), 12.5);
  EXPECT_NEAR(double(Cosec(std::numbers::pi_v<long double> / 2)), 1.0, 1e-15);
  EXPECT_NEAR(double(Cosec(std::numbers::pi_v<long double> / 6)), 2.0, 1e-15);
}

TEST(ComponentUtils, WideReplaceAllIgnoresCaseInUnicodeText) {
  struct TCase {
    std::u16string Text, Pattern, Replacement, Want;
  } Cases[] = {
      {u"abcABC", u"b", u"x", u"axcAxC"},
      {u"", u"b", u"x", u""},
      {u"abc", u"", u"x", u"abc"},
      {u"abc", u"z", u"x", u"abc"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // the replacement is not searched again
      {u"<%PageNo%> of <%totpage%>", u"<%TOTPAGE%>", u"3", u"<%PageNo%> of 3"},
      // outside any 8-bit code page; positions are characters, not bytes
      {u"\u03b1\u03b2\u03b3\u0391\u0392\u0393", u"\u03b2", u"x", u"\u03b1x\u03b3\u0391x\u0393"},
      {u"\u00e4b\u00c4B", u"\u00c4b", u"-", u"--"},
      {u"\U0001F600b\U0001F600B!", u"b", u"\u65e5", u"\U0001F600\u65e5\U0001F600\u65e5!"},
      {u"\u65e5\u672c abc \u65e5\u672c", u"\u672C A", u"", u"\u65e5bc \u65e5\u672c"},
  };
  for (const auto& C : Cases) EXPECT_EQ(WideReplaceAll(C.Text, C.Pattern, C.Replacement), C.Want);
}

// A count beyond the length gives the whole text, and zero or a negative count gives an empty one,
// so callers need not clamp it first.
TEST(ComponentUtils, LeftAndRightParts) {
  EXPECT_EQ(LeftStrW(u"abcdef", 2), u"ab");
  EXPECT_EQ(LeftStrW(u"abc", 9), u"abc");
  EXPECT_EQ(LeftStrW(u"abc", -1), u"");
  EXPECT_EQ(RightStrW(u"abcdef", 2), u"ef");
  EXPECT_EQ(RightStrW(u"abc", 9), u"abc");
  EXPECT_EQ(RightStrW(u"abc", 0), u"");
}

// Leading blanks and a sign are accepted, trailing blanks are not. Hexadecimal digits after "$" or
// "0x" may fill all 32 bits, so "$FFFFFFFF" is -1, whereas a decimal number must fit the signed
// range: 2147483648 is refused.
TEST(ComponentUtils, TryStrToInteger) {
  struct TCase {
    const char* Text;
    bool Ok;
    int32_t Value;
  } Cases[] = {
      {"", false, 0},
      {"12a", false, 0},
      {"12", true, 12},
      {"-7", true, -7},
      {"+7", true, 7},
      {"  5", true, 5},
      {"5 ", false, 0},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"-$80000000", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"$100000000", false, 0},
      {"-", false, 0},
      {"$", false, 0},
  };
  for (const auto& C : Cases) {
    // The start value 99 occurs in no row, so a call that returns true without storing a result is
    // noticed. After a refusal the value is not checked.
    int32_t V = 99;
    EXPECT_EQ(TryStrToInteger(C.Text, V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << C.Text;
    }
  }
}

struct TCommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(ComponentUtils, FloatToStrDotUnderACommaLocale) {
  // The locale takes ownership of the facet made with new and deletes it. The global locale
  // belongs to the whole process, so the old one is kept and set again at the end.
  const std::locale Saved = std::locale::global(std::locale(std::locale::classic(), new TCommaDecimals));
  EXPECT_EQ(FloatToStrDot(0.5), "0.5");
  EXPECT_EQ(FloatToStrDot(72), "72");
  EXPECT_EQ(FloatToStrDot(-1.25), "-1.25");
  // The comma must still be in force after the calls, so the dot may not come from switching the
  // global locale.
  EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
  std::locale::global(Saved);
}

TEST(ComponentUtils, GetTextSizeMeasuresUnicodeText) {
  platform::TFont Font;
  Font.Name = "Arial";
  Font.SetSize(12);
  int32_t W = -1, H = -1;
  // Empty text has no width but still has the height of a line, so a caller can lay out an empty
  // line. The start values of -1 show that both results are written.
  GetTextSize(u"", Font, W, H);
  EXPECT_EQ(W, 0);
  // 12 points are 12 * 96 / 72 = 16 pixels.
  EXPECT_GT(H, 12 * 96 / 72);  // the cell is taller than the em
  int32_t OneW, OneH, TwoW, TwoH, QuestionW, QuestionH;
  // Omega lies outside Windows-1252: measured as "?" it would come out narrower.
  GetTextSize(u"\u03a9", Font, OneW, OneH);
  GetTextSize(u"\u03a9\u03a9", Font, TwoW, TwoH);
  GetTextSize(u"?", Font, QuestionW, QuestionH);
  EXPECT_GT(OneW, QuestionW);
  EXPECT_EQ(TwoW, 2 * OneW);
  // The height comes from the font and not from the characters, so it equals the height measured
  // for the empty text.
  EXPECT_EQ(OneH, H);
  // 72 points are 96 pixels on the screen: a size four times as large measures about four times as wide.
  platform::TFont Large = Font;
  Large.SetSize(48);
  int32_t LargeW, LargeH;
  GetTextSize(u"\u03a9", Large, LargeW, LargeH);
  // Widths are whole pixels, so the rounding in OneW is multiplied by four as well; the margin of
  // 4 allows for that.
  EXPECT_NEAR(LargeW, 4 * OneW, 4);
}

// Permissions are set before the level and the enabled flag and read back after them, so the order
// in which the settings are filled in must not matter.
TEST(ComponentUtils, EncryptionSettingsStartClear) {
  TvnPDFEncryptionSettings S;
  EXPECT_FALSE(S.GetEnabled());
  EXPECT_EQ(S.GetLevel(), TvnPDFEncryptionLevel::el40Bit);
  EXPECT_EQ(S.GetOwnerPassword(), "");
  EXPECT_EQ(S.GetUserPassword(), "");
  EXPECT_EQ(S.GetUserPermissions(), TvnUserPermissions());
  TvnUserPermissions P;
  P.Set(TvnUserPermissionsType::AllowPrint, true);
  S.SetUserPermissions(P);
  S.SetLevel(TvnPDFEncryptionLevel::el128Bit);
  S.SetEnabled(true);
  S.SetOwnerPassword("owner");
  EXPECT_TRUE(S.GetUserPermissions().Has(TvnUserPermissionsType::AllowPrint));
  EXPECT_EQ(S.GetLevel(), TvnPDFEncryptionLevel::el128Bit);
  EXPECT_TRUE(S.GetEnabled());
  EXPECT_EQ(S.GetOwnerPassword(), "owner");
}

// EXPECT_THROW also accepts derived types, so each line checks that a handler for the base class
// catches the exception. EUnsupportedImageError and EUnsupportedImage are two different types,
// checked here against different bases.
TEST(ComponentUtils, ExceptionFamilies) {
  EXPECT_THROW(throw EInvalidPageError("Invalid page range"), EPDFException);
  EXPECT_THROW(throw EUnsupportedImageError("x"), EPDFException);
  EXPECT_THROW(throw EFileNotFound("File Not Found"), platform::Exception);
  EXPECT_THROW(throw EFileOpenError("Could not create file"), platform::Exception);
  EXPECT_THROW(throw EUnsupportedImage("Unsupported image format (x)"), platform::Exception);
}

}  // namespace
}  // namespace objlib
