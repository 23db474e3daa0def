#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pdfbase/codecs/Ascii85.h"
#include "tests/pdfbase/codecs/PieceReading.h"

namespace pdfbase {
namespace {

TEST(DecodeASCII85, Cases) {
  struct Case {
    std::string text, bytes;
  };
  const Case cases[] = {
      {"9jqo^~>", "Man "},
      {"9jqo~>", "Man"},     // final group of four characters
      {"9jqo^9~>", "Man "},  // a final group of one character adds nothing
      {"z~>", std::string(4, '\0')},
      {"9jqo^", ""},  // no end marker
      {"", ""},
      {"~>", ""},
      {"9jqo^~>BOu!r", "Man "},    // characters after the end are ignored
      {"9j qo\r\n^\t~>", "Man "},  // white space and stray bytes are dropped
      {"9j\x80q\x01o{^~>", "Man "},
      {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
      {"uuuuu~>", std::string(4, '\0')},  // past 32 bits
      {"9jqo^zF*2M7~>", std::string("Man ") + std::string(4, '\0') + "sure"},
      {"9jqo^~> ~>", "Man "},  // the first end marker ends the data
      {"9jzqo^~>", "Man "},    // "z" inside a group is a stray character
      {"9jqo^~ >", ""},        // "~" and ">" apart are no end marker
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeASCII85(c.text), c.bytes) << c.text;
}

// Decoded a piece at a time from input that comes in pieces, the text gives what a whole decode
// gives, by either set of rules; without EndOptional the end is found before (the offset of the
// first "~>", in pieces too), and text without one decodes to nothing. A limit cuts the bytes and
// says whether more were to come.
TEST(DecodeASCII85, APieceAtATimeAsAWhole) {
  std::vector<std::string> Texts = {"9jqo^~>",
                                    "9jqo~>",
                                    "9jqo^9~>",
                                    "z~>",
                                    "9jqo^",
                                    "",
                                    "~>",
                                    "9jqo^~>BOu!r",
                                    "9j qo\r\n^\t~>",
                                    "9j\x80q\x01o{^~>",
                                    "uuuuu~>",
                                    "9jqo^zF*2M7~>",
                                    "9jqo^~> ~>",
                                    "9jzqo^~>",
                                    "9jqo^~ >",
                                    "9jq",
                                    "9j~qo"};
  std::mt19937 Random(5);
  std::string Long;
  for (int I = 0; I < 30000; ++I) Long.push_back(static_cast<char>(Random() % 96 + 32));
  Texts.push_back(Long);
  Texts.push_back(EncodeASCII85(Long));
  TASCII85Rules Loose;
  Loose.EndOptional = true;
  Loose.StrayCharactersCount = true;
  for (const std::string& Text : Texts)
    for (const bool Strict : {true, false}) {
      SCOPED_TRACE(Text.substr(0, 40) + (Strict ? " (strict)" : " (loose)"));
      const TASCII85Rules Rules = Strict ? TASCII85Rules() : Loose;
      const std::string Whole = DecodeASCII85(Text, Rules);
      int64_t Length = -1;
      if (Strict) {
        TASCII85EndFinder Finder;
        for (size_t At = 0; At < Text.size(); At += 3)
          Finder.Add(Text.data() + At, std::min<size_t>(3, Text.size() - At));
        Length = Finder.End();
        EXPECT_EQ(Length, Text.find("~>") == std::string::npos ? -1 : int64_t(Text.find("~>")));
        if (Length < 0) {
          EXPECT_EQ(Whole, "");
          continue;
        }
      }
      TASCII85Reader Reader(test::PiecesOf(Text, 7), Rules, size_t(1) << 20, Length);
      EXPECT_EQ(test::ReadAllOf(Reader, 9), Whole);
      EXPECT_FALSE(Reader.AtLimit());
      if (Whole.size() < 2) continue;
      TASCII85Reader Cut(test::PiecesOf(Text, 0), Rules, Whole.size() - 1, Length);
      EXPECT_EQ(test::ReadAllOf(Cut, 100), Whole.substr(0, Whole.size() - 1));
      EXPECT_TRUE(Cut.AtLimit());
    }
}

TEST(EncodeASCII85, Cases) {
  EXPECT_EQ(EncodeASCII85(""), "~>");
  EXPECT_EQ(EncodeASCII85(std::string(4, '\0')), "z~>");
  EXPECT_EQ(EncodeASCII85(std::string(3, '\0')), "!!!!~>");
  EXPECT_EQ(EncodeASCII85("Man "), "9jqo^~>");
  EXPECT_EQ(EncodeASCII85("Man"), "9jqo~>");
  EXPECT_EQ(EncodeASCII85("\xFF\xFF\xFF\xFF"), "s8W-!~>");
  EXPECT_EQ(EncodeASCII85(std::string("Man ") + std::string(4, '\0') + "sure"), "9jqo^zF*2M7~>");
}

TEST(EncodeASCII85, LinesOf71To75Characters) {
  std::mt19937 rng(9);
  std::string data(1000, '\0');
  for (auto& c : data) c = static_cast<char>(rng() | 1);  // no zero groups: five characters each
  const std::string text = EncodeASCII85(data);
  ASSERT_EQ(text.substr(text.size() - 2), "~>");
  size_t start = 0, lines = 0;
  for (;;) {
    const size_t crlf = text.find("\r\n", start);
    if (crlf == std::string::npos) break;
    EXPECT_EQ(crlf - start, 75u);
    ++lines;
    start = crlf + 2;
  }
  EXPECT_EQ(lines, 1250u / 75);
  EXPECT_EQ(text.find_first_of("\r\n", start), std::string::npos);
  // "z" groups make lines of other lengths, still 71 to 75.
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += (i % 3 == 0) ? std::string(4, '\0') : std::string("abcd");
  const std::string t2 = EncodeASCII85(mixed);
  start = 0;
  for (size_t crlf; (crlf = t2.find("\r\n", start)) != std::string::npos; start = crlf + 2) {
    EXPECT_GE(crlf - start, 71u);
    EXPECT_LE(crlf - start, 75u);
  }
  EXPECT_EQ(DecodeASCII85(t2), mixed);
}

TEST(EncodeASCII85, RoundTrips) {
  std::mt19937 rng(4);
  for (size_t n = 0; n < 200; ++n) {
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
    EXPECT_EQ(DecodeASCII85(EncodeASCII85(data)), data) << n;
  }
}

// A stream that hands out at most three bytes per read.
class TTrickleStream : public platform::TMemoryStream {
 public:
  int32_t Read(void* Buffer, int32_t Count) override {
    return platform::TMemoryStream::Read(Buffer, Count < 3 ? Count : 3);
  }
};

TEST(EncodeASCII85Stream, ReadsTheWholeInputFromItsStart) {
  std::mt19937 rng(6);
  std::string data(200000, '\0');
  for (auto& c : data) c = static_cast<char>(rng() % 3 == 0 ? 0 : rng());
  platform::TMemoryStream in, out;
  in.WriteString(data);  // left at the end: the encoder starts from the beginning anyway
  EncodeASCII85Stream(in, out);
  EXPECT_EQ(out.AsString(), EncodeASCII85(data));
  // Short reads still make whole groups of four.
  TTrickleStream trickle;
  trickle.WriteString(data.substr(0, 1001));
  platform::TMemoryStream out2;
  EncodeASCII85Stream(trickle, out2);
  EXPECT_EQ(out2.AsString(), EncodeASCII85(data.substr(0, 1001)));
  platform::TMemoryStream empty, out3;
  EncodeASCII85Stream(empty, out3);
  EXPECT_EQ(out3.AsString(), "~>");
}

}  // namespace
}  // namespace pdfbase
