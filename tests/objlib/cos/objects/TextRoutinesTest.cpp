// The object layer's number, text and date routines, run under a locale whose decimal separator is
// a comma (a numpunct facet of the test's own, as no such system locale need be installed).
#include <gtest/gtest.h>

#include <locale>

#include "objlib/cos/objects/TextRoutines.h"

namespace objlib {
namespace {

struct TCommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
};

class TextRoutines : public ::testing::Test {
 protected:
  // The locale owns the facet and deletes it. global() hands back the locale in force before,
  // which TearDown needs, as the setting is process-wide and would leak into later tests.
  void SetUp() override { saved_ = std::locale::global(std::locale(std::locale::classic(), new TCommaDecimals)); }
  void TearDown() override { std::locale::global(saved_); }

 private:
  std::locale saved_;
};

TEST_F(TextRoutines, NumbersUseAPointWhateverTheLocale) {
  struct TCase {
    double Value;
    const char* Want;
  } Cases[] = {{0.5, "0.5"},
               {1, "1"},
               {1.25, "1.25"},
               {72, "72"},
               {0.000001, "0.000001"},
               {1e-11, "0"},
               {-3.5, "-3.5"},
               {123456789.125, "123456789.125"},
               {1.0 / 3, "0.3333333333"}};
  // At most ten decimals are kept and trailing zeros dropped, so 1/3 ends after ten threes and
  // 1e-11 becomes 0.
  for (const auto& C : Cases) EXPECT_EQ(FloatToPDFStr(C.Value), C.Want) << C.Value;
  EXPECT_EQ(FloatToStrFixed4(1), "1.0000");
  EXPECT_EQ(FloatToStrFDot(2.5, 1, 15, 2), "2.50");
  // 128 / 255 is 0.50196, hence 0.5020.
  EXPECT_EQ(RGBToPDFColorStr(255, 128, 0), "1.0000 0.5020 0.0000");
  EXPECT_EQ(RGBToPDFColorStr(0, 0, 255), "0.0000 0.0000 1.0000");
  EXPECT_EQ(HexColorByteToPDFStr("80"), "0.5020");
  EXPECT_EQ(HexColorByteToPDFStr("zz"), "0.0000");
  // Shows that the comma locale was in force, without which the checks above would prove little.
  EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
  EXPECT_EQ(StrToIntSafe("42"), 42);
  EXPECT_EQ(StrToIntSafe("4x"), 0);
  EXPECT_EQ(IntToStrSafe(-7), "-7");
}

TEST_F(TextRoutines, DatesRoundTripAndMidnightStaysMidnight) {
  EXPECT_EQ(EncodePDFDate({2008, 3, 5, 7, 8, 9}), "D:20080305070809");
  struct TCase {
    const char* Text;
    TvnPDFDate Want;
  } Cases[] = {
      {"D:2008", {2008, 1, 1, 0, 0, 0}},  // hour 0 stays 0 (not noon)
      {"D:20081310", {2008, 1, 10, 0, 0, 0}},
      {"D:200803051530Z", {2008, 3, 5, 15, 30, 0}},
      {"D:20080305153012", {2008, 3, 5, 15, 30, 12}},
      {"D:20080305153012+01'00'", {2008, 3, 5, 15, 30, 12}},
      {"D:20080305000000Z", {2008, 3, 5, 0, 0, 0}},
      {"D:2008030525", {2008, 3, 5, 0, 0, 0}},
  };
  // Missing months and days read as 1 and missing times as 0. A part out of range falls back
  // alone: month 13 gives 1 while day 10 stays, and hour 25 gives 0. The +01'00' shifts nothing,
  // so the hour remains 15.
  for (const auto& C : Cases) {
    TvnPDFDate D;
    EXPECT_TRUE(DecodePDFDate(C.Text, D));
    EXPECT_EQ(D, C.Want) << C.Text;
  }
  // Without "D:" the text is refused, and the caller's value must come through untouched.
  TvnPDFDate Kept{1999, 2, 3, 4, 5, 6};
  EXPECT_FALSE(DecodePDFDate("2008", Kept));
  EXPECT_EQ(Kept, (TvnPDFDate{1999, 2, 3, 4, 5, 6}));
}

TEST_F(TextRoutines, HexadecimalAndUnicodeTexts) {
  EXPECT_EQ(HexStrToText("48656C6C6F"), "Hello");
  EXPECT_EQ(HexStrToText("486"), "\x48\x60");  // the last digit completed, as the format says
  EXPECT_EQ(HexStrToText("FEFF00480069"), "Hi");
  EXPECT_EQ(HexStrToText("FEFF20AC"), "\x80");  // the euro sign in Windows-1252
  EXPECT_EQ(TextToUTF16HexStr("Hi"), "FEFF00480069");
  EXPECT_EQ(TextToHexStr("\x01\xab"), "01AB");
  EXPECT_EQ(HexTextToBytes("4 8x6"), "\x48");
  EXPECT_EQ(HexToWideStr("FEFF0048FEFF0069"), u"Hi");
  EXPECT_TRUE(IsHexString("0aF9"));
  EXPECT_FALSE(IsHexString("G1"));
  uint8_t B = 7;
  EXPECT_FALSE(HexPairToByte("G1", B));
  // Failure overwrites the 7 with 0, so only the return value tells it from a real 00.
  EXPECT_EQ(B, 0);
  // The position counts from 1, white space there is passed over, and the rest of the text comes
  // back, not one word.
  EXPECT_EQ(ExtractPDFToken("  1234 x", 1), "1234 x");
  EXPECT_EQ(ExtractPDFToken("abc", 1), "abc");
  EXPECT_EQ(ExtractPDFToken("a\r\nbc", 2), "bc");
  // Two octal digits suffice: 5 * 8 + 3 = 43, or 2B.
  EXPECT_EQ(UnescapePDFString("\\53"), "\x2b");
  EXPECT_EQ(UnescapePDFString("\\x"), "\\x");
  EXPECT_EQ(UnescapePDFString("a\\(\\)\\n\\8"), "a()\n\x08");
  EXPECT_EQ(UnescapePDFString(""), "");
  EXPECT_EQ(PDFStringToWideStr("()"), u"");
  // Escapes are resolved first: \000 and A become the bytes 00 41, which then pair into one UTF-16
  // unit behind the mark FE FF.
  EXPECT_EQ(PDFStringToWideStr("(\xfe\xff\\000A)"), u"A");
  EXPECT_EQ(PDFStringToWideStr("(caf\xe9)"), u"caf\u00e9");
  EXPECT_EQ(PDFStringToWideStr("<FEFF0041>"), u"A");
  EXPECT_EQ(ReplaceAllText("a-b-c", "-", "+"), "a+b+c");
  for (int C : {0, 9, 10, 12, 13, 32}) EXPECT_TRUE(IsPDFWhiteSpace(C));
  // 256 cut to a byte would be 0, which is white space.
  EXPECT_FALSE(IsPDFWhiteSpace(256));
}

}  // namespace
}  // namespace objlib

namespace objlib {
namespace {

TEST(StringOperands, ParenthesesAndBackslashAreEscapedOutsideCharactersBecomeQuestionMarks) {
  struct Case {
    std::u16string In;
    std::string Out;
  } Cases[] = {{u"Approved (draft) \\ ok", "Approved \\(draft\\) \\\\ ok"},
               {u"", ""},
               {u"((", "\\(\\("},
               {u"caf\u00e9 \u20ac \u4e2d", "caf\xe9 \x80 ?"},
               {u"a\r\nb", "a\r\nb"}};
  // The euro sign and the accented e have Windows-1252 bytes, 80 and E9; the Chinese character has
  // none. CR and LF pass unescaped.
  for (const Case& C : Cases) EXPECT_EQ(WideToStringOperand(C.In), C.Out);
  EXPECT_EQ(EscapeStringOperand("x)\\"), "x\\)\\\\");
}

}  // namespace
}  // namespace objlib
