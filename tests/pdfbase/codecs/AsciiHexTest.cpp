#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdfbase/codecs/AsciiHex.h"
#include "tests/pdfbase/codecs/PieceReading.h"

using namespace pdfbase;

namespace {

TEST(AsciiHex, DigitsToBytes) {
  const struct {
    std::string In;
    std::string Out;
    size_t FirstBad;  // npos: none
  } Cases[] = {
      {"48 65\n6C6c6F", "Hello", std::string::npos},
      {"486", std::string("\x48\x60", 2), std::string::npos},  // an odd count ends with "0"
      {"4G41", std::string("\x00\x41", 2), 1},                 // a letter beyond F gives 0 in its pair
      {"zz", std::string("\x00", 1), 0},
      {"-- ,", "", std::string::npos},  // other bytes are dropped
      {"", "", std::string::npos},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.In);
    std::string Out = "x";
    const size_t Bad = AppendHexBytes(C.In.data(), C.In.size(), Out);
    EXPECT_EQ(Out, "x" + C.Out);
    EXPECT_EQ(Bad, C.FirstBad == std::string::npos ? C.In.size() : C.FirstBad);
  }
}

// Read a piece at a time from input that comes in pieces, the digits give what a whole decode gives
// by either reading, with the first letter beyond F where the whole decode finds it; a limit cuts the
// bytes and says whether more were to come.
TEST(AsciiHex, APieceAtATimeAsAWhole) {
  std::vector<std::string> Texts = {"48 65\n6C6c6F",
                                    "486",
                                    "4G41",
                                    "zz",
                                    "-- ,",
                                    "",
                                    "41>42",
                                    "4>",
                                    "4!>",
                                    "48",
                                    "4 1 > 4 2",
                                    "\x00"
                                    "41\t\r\n\f 42"};
  std::mt19937 Random(3);
  std::string Long;
  for (int I = 0; I < 20000; ++I) Long.push_back("0123456789abcdefABCDEF xyz>"[Random() % 27]);
  Texts.push_back(Long);
  for (const std::string& Text : Texts)
    for (const THexRules Rules : {THexRules::LettersCount, THexRules::ToEnd}) {
      SCOPED_TRACE(Text.substr(0, 40) + (Rules == THexRules::ToEnd ? " (to the end)" : " (letters)"));
      std::string Whole;
      size_t Bad = Text.size();
      if (Rules == THexRules::ToEnd)
        AppendHexBytesToEnd(Text.data(), Text.size(), Whole);
      else
        Bad = AppendHexBytes(Text.data(), Text.size(), Whole);
      THexReader Reader(test::PiecesOf(Text, 5), Rules, size_t(1) << 20);
      EXPECT_EQ(test::ReadAllOf(Reader, 7), Whole);
      EXPECT_FALSE(Reader.AtLimit());
      if (Rules == THexRules::LettersCount) EXPECT_EQ(Reader.FirstBad(), Bad < Text.size() ? int64_t(Bad) : -1);
      if (Whole.size() < 2) continue;
      THexReader Cut(test::PiecesOf(Text, 0), Rules, Whole.size() - 1);
      EXPECT_EQ(test::ReadAllOf(Cut, 100), Whole.substr(0, Whole.size() - 1));
      EXPECT_TRUE(Cut.AtLimit());
    }
}

}  // namespace
