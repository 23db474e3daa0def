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

TEST(StrUtils, Utf16BytesAndTheirOrderByContent) {
  using namespace std::string_literals;
  const struct {
    std::string Bytes;
    int32_t Order;
    std::string Text;  // as UTF-8 in the order found (or little-endian when none)
  } Cases[] = {
      {"L\0a\0n\0g\0=\0F\0R\0"s, 1, "Lang=FR"},
      {"\0L\0a\0n\0g\0=\0F\0R"s, 2, "Lang=FR"},
      {"\xE9\0t\0\xE9\0\n\0"s, 1, "\xC3\xA9t\xC3\xA9\n"},  // Latin letters beyond ASCII keep their zero byte
      {"=\xD8\0\xDE"s, 0, "\xF0\x9F\x98\x80"},             // a surrogate pair: no zero bytes to tell by
      {"pl"s, 0, "\xE6\xB1\xB0"},     // 8-bit text has no zero bytes: read as UTF-16 it is anything
      {"A\0B"s, 0, "A\xEF\xBF\xBD"},  // odd length: never UTF-16; the last byte alone is replaced
      {std::string(8, '\0'), 0, std::string(4, '\0')},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Utf16OrderByContent(C.Bytes), C.Order) << C.Text;
    EXPECT_EQ(Utf16BytesToUtf8(C.Bytes, C.Order == 2), C.Text);
  }
}
