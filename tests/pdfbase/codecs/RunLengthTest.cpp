/*
 * Checks run-length decoding two ways: a whole-string decode against a table of expected results,
 * then a reader that decodes on demand against that whole decode. The second test takes the whole
 * decode as its reference, so the table in the first is what anchors both. The last test counts
 * the input bytes handed over to show that the reader does not run far ahead of what is asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pdfbase/codecs/RunLength.h"
#include "tests/pdfbase/codecs/PieceReading.h"

using namespace pdfbase;

namespace {

TEST(RunLength, RunsUpToTheEndMarkOrTheLimit) {
  const struct {
    const char* Name;
    std::string In;
    size_t Limit;
    std::string Out;
    // Cut means the input ended inside a run; input that ends between runs without an end mark
    // sets neither flag.
    bool Cut, AtLimit;
    // Offset of the length byte of the run that could not be finished: in "limit before a run" the
    // first run takes bytes 0 to 2, so it is 3.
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
    // The zeros in rows with neither flag set are fillers and are not compared.
    if (C.Cut || C.AtLimit) {
      EXPECT_EQ(End.StoppedAt, C.StoppedAt);
    }
  }
}

// Decoded a piece at a time, from input that comes in pieces, the runs give what a whole decode
// gives and end the same way, under either rule for cut runs and at any limit.
TEST(RunLength, APieceAtATimeAsAWhole) {
  std::vector<std::string> Inputs = {
      std::string("\x02"
                  "abc\xFE"
                  "d\x80"
                  "zz",
                  8),
      std::string("\x03"
                  "ab",
                  3),
      std::string("\x00"
                  "a\xFF",
                  3),
      std::string("\x7F") + std::string(100, 'q'),
      std::string(1, '\x81'),
      "",
  };
  // The fixed seed gives the same random inputs on every run, so a failure can be repeated.
  std::mt19937 Random(7);
  for (int I = 0; I < 20; ++I) {
    std::string In;
    for (size_t N = Random() % 3000; N > 0; --N) In.push_back(static_cast<char>(Random() % 256));
    Inputs.push_back(In);
  }
  for (const std::string& In : Inputs)
    for (const size_t Limit : {size_t(0), size_t(3), size_t(200), size_t(1) << 20})
      for (const int Missing : {-1, 255}) {
        SCOPED_TRACE(std::to_string(In.size()) + " bytes, limit " + std::to_string(Limit) + ", missing " +
                     std::to_string(Missing));
        std::string Whole;
        const TRunLengthEnd End = AppendRunLength(In, Limit, Whole, Missing);
        TRunLengthReader Reader(test::PiecesOf(In, 5), Limit, Missing);
        // This must come before the End() checks, as it reads until the reader gives nothing more.
        // Reads of up to 300 bytes can span several runs, while smaller ones stop inside a run of
        // up to 128.
        EXPECT_EQ(test::ReadAllOf(Reader, 300), Whole);
        EXPECT_EQ(Reader.End().Cut, End.Cut);
        EXPECT_EQ(Reader.End().AtLimit, End.AtLimit);
        EXPECT_EQ(Reader.End().StoppedAt, End.StoppedAt);
      }
}

// Two megabytes of runs that decode to 128 MiB are read a block at a time as the bytes are asked
// for: the first megabyte costs the input it comes from, not the rest.
TEST(RunLength, InputIsReadAsTheRunsAreDecoded) {
  std::string In;
  for (int I = 0; I < (1 << 20); ++I) In += "\x81z";  // 2^20 runs of 128 bytes
  size_t Given = 0;
  TRunLengthReader Reader(
      [&](uint8_t* Buffer, size_t Count) {
        const size_t Take = std::min(Count, In.size() - Given);
        std::memcpy(Buffer, In.data() + Given, Take);
        Given += Take;
        return Take;
      },
      size_t(1) << 30);
  std::string Piece(size_t(1) << 20, '\0');
  ASSERT_EQ(Reader.Read(reinterpret_cast<uint8_t*>(Piece.data()), Piece.size()), Piece.size());
  EXPECT_EQ(Piece, std::string(Piece.size(), 'z'));
  // One MiB takes 8192 runs of 128 bytes, or 16 KiB of input; the bound of 64 KiB leaves room for
  // reading ahead in blocks.
  EXPECT_LE(Given, size_t(64) << 10);
}

}  // namespace
