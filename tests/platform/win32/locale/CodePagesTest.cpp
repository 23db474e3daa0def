/*
 * Converts bytes of many code pages to UTF-16 and compares them with the expected text. The Wide
 * helper measures and then converts, as callers of MultiByteToWideChar commonly do; the last test
 * calls the function directly for lengths, small buffers and bad arguments. Invalid bytes are
 * checked both ways: replaced by default, refused under MB_ERR_INVALID_CHARS.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/locale/CodePages.h"

namespace platform::win32 {
namespace {

// The first call has no buffer and returns the length needed; the second must fill exactly that
// many units. A length of 0 gives an empty string and skips the second call.
std::u16string Wide(UINT CodePage, const std::string& Bytes, DWORD Flags = 0) {
  const int32_t n = MultiByteToWideChar(CodePage, Flags, Bytes.data(), int32_t(Bytes.size()), nullptr, 0);
  std::u16string out(size_t(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(CodePage, Flags, Bytes.data(), int32_t(Bytes.size()), out.data(), n), n);
  }
  return out;
}

// In the 1258 case the literal is split before the a, because a hex escape takes in every hex
// digit that follows and would swallow it.
TEST(CodePages, ConvertsTheWindowsCodePages) {
  struct Case {
    UINT page;
    const char* bytes;
    const char16_t* text;
  } cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {1253, "\xE1\xE2\xE3 \xD9", u"\u03B1\u03B2\u03B3 \u03A9"},
      {1252, "\x80\x8A\x9F\xE9", u"\u20AC\u0160\u0178\u00E9"},
      {CP_ACP, "\x80\xE9", u"\u20AC\u00E9"},
      {1250, "\x8A\xB9\xE8", u"\u0160\u0105\u010D"},
      {1254, "\xD0\xDD\xFE", u"\u011E\u0130\u015F"},
      {1255, "\xE0\xF9", u"\u05D0\u05E9"},
      {1256, "\xC7\xE1", u"\u0627\u0644"},
      {1257, "\xC0\xE8", u"\u0104\u010D"},
      {1258,
       "\xC3\xD2"
       "a\xCC",
       u"\u0102\u0309a\u0300"},  // combining marks stay apart
      {874, "\xA1\xE0", u"\u0E01\u0E40"},
      {932, "\x93\xFA\x96\x7B\xB1", u"\u65E5\u672C\uFF71"},
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {949, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {CP_UTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"},
      {CP_SYMBOL, "A\x01", u"\uF041\u0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(Wide(c.page, c.bytes), c.text) << c.page;
}

// A bad lead byte must not swallow a valid byte after it: 93 20 gives U+FFFD and then the space.
// The encoded surrogate gives one U+FFFD for each of its three bytes.
TEST(CodePages, UndefinedBytes) {
  struct Case {
    UINT page;
    const char* bytes;
    const char16_t* text;
  } cases[] = {
      {1252, "\x81\x9D", u"\u0081\u009D"},  // the holes of 80-9F are their control characters
      {1253, "a\xAA", u"a\uFFFD"},         {932, "a\x93", u"a\uFFFD"},  // a lead byte without its trail byte
      {932, "\x93\x20", u"\uFFFD "},                                    // a trail byte that does not fit
      {CP_UTF8, "\xC3(", u"\uFFFD("},      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wide(c.page, c.bytes), c.text) << c.page << " " << c.bytes;
    const std::string bytes = c.bytes;
    // The holes of 1252 map to control characters and so are not invalid; the strict flag has
    // nothing to refuse there.
    if (c.page == 1252) continue;
    SetLastError(0);
    // Even a call that only measures must fail under the strict flag.
    EXPECT_EQ(MultiByteToWideChar(c.page, MB_ERR_INVALID_CHARS, bytes.data(), int32_t(bytes.size()), nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.page;
  }
}

TEST(CodePages, LengthsBuffersAndRefusals) {
  // -1 converts up to and including the terminating zero.
  char16_t out[8] = {};
  // Two letters and the terminating zero make 3, so the returned length counts the zero here.
  EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xC0\xC1", -1, out, 8), 3);
  EXPECT_EQ(std::u16string(out), u"\u0410\u0411");
  SetLastError(0);
  // Three units are needed and there is room for two: the call returns 0, not a shortened count.
  EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xC0\xC1\xC2", 3, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  for (UINT page : {0u + 12345, 0u + 1200}) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(page, 0, "a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(IsValidCodePage(page));
  }
  // A null source and a zero length are both refused with 0.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 1, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 0, out, 8), 0);
  for (UINT page : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    EXPECT_TRUE(IsValidCodePage(page)) << page;
}

}  // namespace
}  // namespace platform::win32
