// Turns the bytes of a TvnStream into the tokens of PDF syntax. GetToken hands out each token as a
// new object; the parser reads them into a reused token record instead (NextToken), so parsing
// allocates only the objects it returns. The lexer never raises for malformed input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/objects/Objects.h"

namespace objlib {

enum class TvnPDTokenKind : uint8_t {
  Integer,
  Real,
  String,     // literal: Text holds the bytes
  HexString,  // Text holds the digits, white space dropped
  Name,       // Text as written after the slash (escapes not yet decoded)
  Boolean,
  Null,
  Command,  // keywords and the punctuation "[", "]", "<<", ">>"
  EndOfFile,
  Error,  // a lone ">" or a brace
};

struct TvnPDToken {
  TvnPDTokenKind Kind = TvnPDTokenKind::EndOfFile;
  int32_t Integer = 0;  // the 32-bit reading of an integer token
  int64_t Wide = 0;     // the whole integer, wrapping at 64 bits
  double Real = 0;
  bool Boolean = false;
  std::string Text;

  bool IsCommand(const char* Keyword) const { return Kind == TvnPDTokenKind::Command && Text == Keyword; }
  // The token as a new object.
  TvnPDObjectPtr ToObject() const;
};

class TvnPDLexer : public TvnObject {
 public:
  static constexpr size_t MaxTokenText = 127;  // bytes of a name or keyword

  TvnPDLexer(TvnStream* AStream, bool AOwnsStream) : stream_(AStream), ownsStream_(AOwnsStream) {}
  ~TvnPDLexer() override;
  TvnPDLexer(const TvnPDLexer&) = delete;
  TvnPDLexer& operator=(const TvnPDLexer&) = delete;

  TvnPDObjectPtr GetToken();
  void NextToken(TvnPDToken& Token);

  int GetChar() { return stream_ != nullptr ? stream_->GetChar() : -1; }
  int LookChar() { return stream_ != nullptr ? stream_->LookChar() : -1; }
  int64_t GetPos() { return stream_ != nullptr ? stream_->GetPos() : 0; }
  void SetPos(int64_t Position) {
    if (stream_ != nullptr) stream_->SetPos(Position, 0);
  }
  void SkipChar() { GetChar(); }
  // Through the next LF, CR, or CR LF.
  void SkipToNextLine();
  TvnStream* GetStream() const { return stream_; }

 private:
  void ReadLiteral(TvnPDToken& T);
  void ReadHex(TvnPDToken& T);
  void ReadNumber(int First, TvnPDToken& T);
  void ReadWord(int First, std::string& Text);

  TvnStream* stream_;
  bool ownsStream_;
};

// PDF's character classes.
bool IsPDFWhiteSpaceByte(int C);
bool IsPDFDelimiterByte(int C);

}  // namespace objlib
