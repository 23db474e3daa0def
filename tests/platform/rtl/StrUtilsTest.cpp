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

// Every byte string makes the way to wide text and back unchanged: the bytes of a name that are not
// UTF-8 travel as U+DC80..U+DCFF, and the name never meets its twin with U+FFFD in their place.
TEST(StrUtils, FileNamesMakeTheWayToWideTextAndBackUnchanged) {
  const std::pair<std::string, std::u16string> Cases[] = {
      {"plain.pdf", u"plain.pdf"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.pdf", u"caf\u00e9 \U0001F600.pdf"},
      {"bad\xFF\xFEname.pdf",
       u"bad\xDCFF"
       u"\xDCFE"
       u"name.pdf"},
      {"bad\xEF\xBF\xBD\xEF\xBF\xBDname.pdf", u"bad\uFFFD\uFFFDname.pdf"},  // the twin
      {"\xC3", u"\xDCC3"},                                                  // cut short
      {"\xC3"
       "a",
       u"\xDCC3"
       u"a"},
      {"\xC0\xAF",
       u"\xDCC0"
       u"\xDCAF"},  // over-long
      {"\xED\xA0\x80",
       u"\xDCED"
       u"\xDCA0"
       u"\xDC80"},  // a surrogate's bytes
      {"\xF4\x90\x80\x80",
       u"\xDCF4"
       u"\xDC90"
       u"\xDC80"
       u"\xDC80"},  // beyond U+10FFFF
      {"\xE2\x82\xAC\xE2\x82",
       u"\u20AC\xDCE2"
       u"\xDC82"},  // a whole character, then a cut one
      {"/tmp/d\xE9j\xE0/x",
       u"/tmp/d\xDCE9"
       u"j\xDCE0"
       u"/x"},  // Latin-1 folder
  };
  for (const auto& [Bytes, Wide] : Cases) {
    SCOPED_TRACE(Bytes);
    EXPECT_EQ(FileNameToWide(Bytes), Wide);
    std::string Back = "unchanged";
    EXPECT_TRUE(WideToFileName(Wide, Back));
    EXPECT_EQ(Back, Bytes);
  }
  // Every single byte and every pair of bytes round trip.
  for (int A = 1; A < 256; ++A)
    for (int B = 0; B < 256; ++B) {
      const std::string Bytes = B ? std::string{char(A), char(B)} : std::string(1, char(A));
      std::string Back;
      ASSERT_TRUE(WideToFileName(FileNameToWide(Bytes), Back)) << A << " " << B;
      ASSERT_EQ(Back, Bytes);
    }
}

TEST(StrUtils, WideTextNoNameGivesIsRefusedWithTheReason) {
  const std::pair<std::u16string, std::string> Cases[] = {
      {std::u16string(u"a\0b", 3), "holds a NUL character"},
      {u"a\xD800"
       u"b",
       "unpaired surrogate U+D800"},
      {u"a\xDC41", "unpaired surrogate U+DC41"},
      {u"\xDBFF", "unpaired surrogate U+DBFF"},
      {u"\xDCC3"
       u"\xDCA9"
       u".pdf",
       "escaped bytes that read together as UTF-8"},
  };
  for (const auto& [Wide, Said] : Cases) {
    std::string Name = "unchanged", Why;
    EXPECT_FALSE(WideToFileName(Wide, Name, &Why));
    EXPECT_EQ(Name, "unchanged");
    EXPECT_NE(Why.find(Said), std::string::npos) << Why;
    EXPECT_EQ(Why.rfind("the name \"", 0), 0u) << Why;
  }
}
