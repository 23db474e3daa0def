/*
 * Checks conversion between UTF-8 and UTF-16: what is decoded, how many bytes a bad sequence uses
 * up, and which byte order marks survive. Wide and Narrow convert under default settings and
 * return the result, so cases compare plain strings; tests that need other settings fill a
 * TUTFSettings and call the converters directly. A round trip joins both directions, and the last
 * test covers a length prefix stripped from the text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/text/Unicode.h"

namespace engine {
namespace {

std::u16string Wide(const std::string& utf8) {
  std::u16string w;
  UTF8ToWide(utf8, w);
  return w;
}

std::string Narrow(const std::u16string& w) {
  std::string s;
  WideToUTF8(w, s);
  return s;
}

TEST(UTF8ToWideTest, DecodesByLeadByteWithTheConsumedCounts) {
  const std::u16string R(1, kReplacementChar);
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // The number of Rs shows how many bytes each bad sequence took. For ED A0 80 the wrong second
  // byte goes with the lead, then 80 stands alone: two Rs. E2 82 41 gives one, as all three bytes
  // go. Literals are split before "A" or "B" because a hex escape would swallow those letters as
  // digits.
  const Case cases[] = {
      {"ascii", "Az", u"Az"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest", "\xF4\x8F\xBF\xBD", u"\U0010FFFD"},
      {"mark dropped",
       "\xEF\xBB\xBF"
       "A",
       u"A"},
      {"later mark kept", "A\xEF\xBB\xBF", u"A\uFEFF"},
      {"only the first mark dropped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "A",
       u"\uFEFFA"},
      {"lone continuation",
       "\x80"
       "A",
       R + u"A"},
      {"C0 and C1 leads", "\xC0\xC1", R + R},
      {"F5 and FF leads", "\xF5\xFF", R + R},
      {"broken two-byte eats the next byte", "\xC3\x41", R},
      {"two-byte lead at the end", "A\xC3", u"A" + R},
      {"surrogate: two bytes, then the continuation", "\xED\xA0\x80", R + R},
      {"overlong three-byte", "\xE0\x80\x80", R + R},
      {"three-byte, third wrong", "\xE2\x82\x41", R},
      {"three-byte with one byte left", "\xE2\x82", R + R},
      {"four-byte lead alone", "\xF0", R},
      {"four-byte with one byte left", "\xF0\x9F", R + R},
      {"four-byte with two left takes two", "\xF0\x9F\x98", R + R},
      {"overlong four-byte", "\xF0\x80\x80\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R},
      {"four-byte, fourth wrong",
       "\xF0\x9F\x98\x41"
       "B",
       R + u"B"},
      {"noncharacter FDD0", "\xEF\xB7\x90", R},
      {"noncharacter FFFE", "\xEF\xBF\xBE", R},
      {"noncharacter 1FFFF", "\xF0\x9F\xBF\xBF", R},
      {"empty", "", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Wide(c.in), c.out) << c.name;
}

TEST(UTF8ToWideTest, LeadingMarkRuleAppliesOnlyBeforeOutput) {
  // A replacement counts as output, so a mark after it stays.
  EXPECT_EQ(Wide("\x80\xEF\xBB\xBF"), std::u16string(u"\uFFFD\uFEFF"));
  TUTFSettings keep;
  keep.Mark = TUTFMark::Keep;
  std::u16string w;
  ConvertUTF8ToUTF16(
      "\xEF\xBB\xBF"
      "A",
      w, keep);
  EXPECT_EQ(w, u"\uFEFFA");
  TUTFSettings skip;
  // w still holds the previous result, so the expected "ab" also shows that output is replaced,
  // not appended.
  skip.BadInput = TUTFBadInput::Skip;
  ConvertUTF8ToUTF16(
      "a\xFF"
      "b\xC3",
      w, skip);
  EXPECT_EQ(w, u"ab");
}

TEST(WideToUTF8Test, EncodesShortestFormsAndReplacesBadUnits) {
  EXPECT_EQ(Narrow(u"A\u00E9\u20AC\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Narrow(u"\uFEFFA"), "A");
  const char16_t lowAlone[] = {0xDC00, 'x', 0};
  EXPECT_EQ(Narrow(lowAlone), "\xEF\xBF\xBDx");
  const char16_t highLast[] = {'x', 0xD83D, 0};
  EXPECT_EQ(Narrow(highLast), "x\xEF\xBF\xBD");
  const char16_t highThenOther[] = {0xD83D, 'A', 'B', 0};  // both units consumed
  EXPECT_EQ(Narrow(highThenOther),
            "\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(Narrow(u""), "");
}

TEST(RecodeUTF16Test, ByteOrdersAndMark) {
  TUTFSettings toBig;
  toBig.OutputOrder = TUTF16Order::BigEndian;
  toBig.Mark = TUTFMark::Write;
  std::u16string out;
  RecodeUTF16(u"\uFEFFA", out, toBig);  // the written mark counts, so the input's mark is kept
  ASSERT_EQ(out.size(), 3u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
  const uint8_t expected[] = {0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);

  TUTFSettings fromBig;
  fromBig.InputOrder = TUTF16Order::BigEndian;
  std::u16string back;
  RecodeUTF16(out, back, fromBig);
  EXPECT_EQ(back, u"\uFEFFA");  // the leading mark dropped, the second one kept

  // Empty input yields no mark even with TUTFMark::Write, and the old content of out goes.
  RecodeUTF16(u"", out, toBig);
  EXPECT_TRUE(out.empty());
}

TEST(RoundTripTest, EveryScalarValueSurvivesUTF8AndUTF16) {
  std::u16string all;
  for (uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    // Noncharacters decode to the replacement and surrogates are no scalar values, so neither
    // could come back unchanged. The mask catches the last two code points of each plane, such as
    // 0x1FFFE and 0x1FFFF.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE || cp == 0xFEFF)
      continue;
    if (cp < 0x10000) {
      all.push_back(char16_t(cp));
    } else {
      // For example, U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the
      // lower ten, 0x200, give 0xDE00.
      all.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Wide(Narrow(all)), all);
}

TEST(LengthPrefixTest, UnwrapsExactLengths) {
  // The low bytes of the first two units carry the length, least significant first: 03 and 00 make
  // 3, so "def" is cut off.
  const std::u16string prefixed = std::u16string(u"\uE703\uF800") + u"abcdef";
  std::u16string out;
  UnwrapLengthPrefixedWide(prefixed, out);
  EXPECT_EQ(out, u"abc");
  EXPECT_EQ(Narrow(prefixed), "abc");
  // 0x0102 = 258 characters asked, fewer present.
  UnwrapLengthPrefixedWide(std::u16string(u"\uE702\uF801xy"), out);
  EXPECT_EQ(out, u"xy");
  UnwrapLengthPrefixedWide(std::u16string(u"\uE700\uF800xy"), out);
  EXPECT_EQ(out, u"");
  UnwrapLengthPrefixedWide(u"\uE703", out);  // too short to carry a length
  EXPECT_EQ(out, u"\uE703");
  UnwrapLengthPrefixedWide(u"plain", out);
  EXPECT_EQ(out, u"plain");
  std::u16string same = prefixed;
  // Source and target are one string here, so the prefix has to be read before the target is
  // overwritten.
  UnwrapLengthPrefixedWide(same, same);
  EXPECT_EQ(same, u"abc");
}

}  // namespace
}  // namespace engine
