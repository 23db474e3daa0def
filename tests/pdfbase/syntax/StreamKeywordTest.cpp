/*
 * Runs the keyword walk over the bytes of small objects and checks both its verdict and its
 * offsets. Each case goes through twice: whole through FindStreamKeyword, then one byte per Feed
 * until Decided, closed by End. The two runs must agree, so the result cannot depend on how the
 * input is cut into pieces.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/syntax/StreamKeyword.h"

namespace {

using pdfbase::TStreamKeywordWalk;
using TFound = TStreamKeywordWalk::TFound;

// An object's bytes from just after its "obj": what the walk decides, and where the dictionary ends
// (for Unclosed, where the next object begins).
TEST(StreamKeyword, OnlyTheFirstTokenAfterTheDictionaryIsItsKeyword) {
  const struct {
    const char* Name;
    std::string Bytes;
    TFound Found;
    // Counted from the start of Bytes, just past the closing >>; -1 when the object does not begin
    // with a dictionary. An object left open to the end gives the full length, 18 for the last
    // case.
    int64_t DictionaryEnd;
  } Cases[] = {
      {"a stream", " << /Length 3 >>\nstream\nq Q\nendstream\nendobj\n", TFound::Stream, 16},
      {"a comment between", "<< /Length 3 >> % note\r\nstream\r\nq Q", TFound::Stream, 15},
      {"stream at the end of the bytes", "<<>> stream", TFound::Stream, 4},
      {"a plain dictionary", "<< /Type /Page >>\nendobj\n1 0 obj\n<<>>\nstream\n", TFound::NoStream, 17},
      {"the word inside endstream", "<< /A 1 >>\nendstream\n", TFound::NoStream, 10},
      {"the word after another token", "<< /A 1 >> junk stream\n", TFound::NoStream, 10},
      {"data right after the word", "<< /Length 3 >>\nstreamq Q", TFound::Stream, 15},
      {"a second closing", "<< /A 1 >> >>\nstream\n", TFound::NoStream, 10},
      {"the word inside the dictionary", "<< /A (>> stream) /B stream >>\nendobj", TFound::NoStream, 30},
      {"no dictionary", " [1 2] stream", TFound::NoStream, -1},
      {"a hexadecimal string", " <4142> stream", TFound::NoStream, -1},
      {"left open up to the next header",
       "\n<</Type/Page/Parent 4 0 R/Rabc\nxref\n0 5\n1 0 obj\n<<>>\nstream\nq Q\nendstream", TFound::Unclosed, 41},
      {"left open, a header inside a string", "<< /A (1 0 obj) stream", TFound::Unclosed, 22},
      {"left open to the end", "<< /A 1 /B stream\n", TFound::Unclosed, 18},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Fed at once, and byte by byte from a position other than 0.
    const TStreamKeywordWalk Whole = pdfbase::FindStreamKeyword(C.Bytes, 0, C.Bytes.size());
    EXPECT_EQ(Whole.Found, C.Found);
    EXPECT_EQ(Whole.DictionaryEnd, C.DictionaryEnd);
    TStreamKeywordWalk Bytes;
    for (size_t I = 0; I < C.Bytes.size() && !Bytes.Decided(); ++I) Bytes.Feed(&C.Bytes[I], 1, 1000 + int64_t(I));
    // End is called even after an early decision, so it must leave a verdict already reached as it
    // is.
    Bytes.End(1000 + static_cast<int64_t>(C.Bytes.size()));
    EXPECT_EQ(Bytes.Found, C.Found);
    // Real offsets move with the base of 1000 (16 becomes 1016), but the -1 for no dictionary is a
    // marker and must not be shifted.
    EXPECT_EQ(Bytes.DictionaryEnd, C.DictionaryEnd < 0 ? -1 : 1000 + C.DictionaryEnd);
    if (C.Found == TFound::Stream) {
      EXPECT_EQ(C.Bytes.substr(size_t(Whole.KeywordAt), size_t(Whole.KeywordEnd - Whole.KeywordAt)), "stream");
    }
  }
}

}  // namespace
