// Tokenises arbitrary bytes with the object layer's lexer: every token must move the position
// forward, the whole input must end in the end-of-file token, and each token must make an object.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/cos/file/Lexer.h"

namespace {

[[noreturn]] void LexerFail(const char* What) {
  std::fprintf(stderr, "cos_lexer: %s\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  platform::TMemoryStream Memory;
  Memory.WriteBuffer(Data, static_cast<int64_t>(Size));
  objlib::TvnPDLexer Lexer(new objlib::TvnFileStream(&Memory, false, 0, 0), true);
  objlib::TvnPDToken Token;
  int64_t Last = -1;
  for (size_t Count = 0;; ++Count) {
    Lexer.NextToken(Token);
    const int64_t Pos = Lexer.GetPos();
    if (Token.Kind == objlib::TvnPDTokenKind::EndOfFile) {
      if (Pos != static_cast<int64_t>(Size)) LexerFail("the end came before the last byte");
      break;
    }
    if (Pos <= Last || Pos > static_cast<int64_t>(Size)) LexerFail("a token did not move the position forward");
    if (Count > Size) LexerFail("more tokens than bytes");
    if ((Token.Kind == objlib::TvnPDTokenKind::Name || Token.Kind == objlib::TvnPDTokenKind::Command) &&
        Token.Text.size() > objlib::TvnPDLexer::MaxTokenText)
      LexerFail("a word longer than the token buffer");
    if (!Token.ToObject()) LexerFail("a token without an object");
    Last = Pos;
  }
  return 0;
}
