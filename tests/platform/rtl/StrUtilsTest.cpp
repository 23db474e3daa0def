#include <gtest/gtest.h>

#include "platform/rtl/StrUtils.h"

using namespace platform;

TEST(StrUtils, Utf16AndUtf8RoundTrip) {
  const std::u16string w = u"a\u00e9\u20ac\U0001F600z";
  const std::string u = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf16ToUtf8(w), u);
  EXPECT_EQ(Utf8ToUtf16(u), w);
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(StrUtils, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xFF"
       "a",
       u"\uFFFDa"},
      {"\xC3", u"\uFFFD"},  // cut short
      {"\xC3"
       "a",
       u"\uFFFDa"},                     // continuation missing
      {"\xC0\xAF", u"\uFFFD"},          // over-long
      {"\xED\xA0\x80", u"\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82", u"\uFFFD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf8ToUtf16(in), out);
}

TEST(StrUtils, AsciiCaseAndComparisons) {
  EXPECT_EQ(AsciiUpperCase("abc\xE9Z"), "ABC\xE9Z");
  EXPECT_EQ(AsciiLowerCase("ABC\xC9z"), "abc\xC9z");
  EXPECT_EQ(CompareTextAscii("Width", "wIDTH"), 0);
  EXPECT_LT(CompareTextAscii("a", "B"), 0);
  EXPECT_LT(CompareTextAscii("ab", "abc"), 0);
  EXPECT_GT(CompareTextAscii("\xE9", "z"), 0);
  EXPECT_LT(CompareStrAscii("a", "A"), 0);
  EXPECT_LT(CompareStrAscii("A", "b"), 0);
  EXPECT_LT(CompareStrAscii("aB", "Ab"), 0);
  EXPECT_EQ(CompareStrAscii("Same", "Same"), 0);
  EXPECT_NE(CompareStrAscii("Same", "same"), 0);
}
