#include <gtest/gtest.h>

#include <string>

#include "pdfbase/codecs/RunLength.h"

using namespace pdfbase;

namespace {

TEST(RunLength, RunsUpToTheEndMarkOrTheLimit) {
  const struct {
    const char* Name;
    std::string In;
    size_t Limit;
    std::string Out;
    bool Cut, AtLimit;
    size_t StoppedAt;
  } Cases[] = {
      {"literal and repeat",
       std::string("\x02"
                   "abc\xFE"
                   "d\x80"
                   "zz",
                   8),
       100, "abcddd", false, false, 0},
      {"no end mark",
       std::string("\x00"
                   "a",
                   2),
       100, "a", false, false, 0},
      {"literal cut",
       std::string("\x03"
                   "ab",
                   3),
       100, "ab", true, false, 0},
      {"repeat without its byte",
       std::string("\x00"
                   "a\xFF",
                   3),
       100, "a", true, false, 2},
      {"limit inside a run",
       std::string("\xFC"
                   "x\x00"
                   "y",
                   4),
       3, "xxx", false, true, 0},
      {"limit before a run",
       std::string("\x01"
                   "ab\x00"
                   "c",
                   5),
       2, "ab", false, true, 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Out;
    const TRunLengthEnd End = AppendRunLength(C.In, C.Limit, Out);
    EXPECT_EQ(Out, C.Out);
    EXPECT_EQ(End.Cut, C.Cut);
    EXPECT_EQ(End.AtLimit, C.AtLimit);
    if (C.Cut || C.AtLimit) {
      EXPECT_EQ(End.StoppedAt, C.StoppedAt);
    }
  }
}

}  // namespace
