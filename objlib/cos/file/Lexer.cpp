/*
 * Splits a byte stream into PDF tokens with one byte of lookahead. NextToken skips white space and
 * comments, then picks a reader by the first byte: literal string, hex string, number, or word.
 * The readers peek before they consume, so the byte that ends a word or number stays in the stream
 * for the next token. GetToken runs the same path and turns the record into an object through
 * ToObject. Input that ends early closes the current token instead of raising.
 */
#include "objlib/cos/file/Lexer.h"

#include <charconv>

#include "objlib/cos/objects/Containers.h"

namespace objlib {

namespace {

// 1 white space, 2 delimiter, 0 regular.
struct TCharClasses {
  // Filled at compile time; bytes not named in the constructor stay 0, regular.
  uint8_t Class[256] = {};
  constexpr TCharClasses() {
    for (int C : {0, 9, 10, 12, 13, 32}) Class[C] = 1;
    for (char C : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) Class[static_cast<unsigned char>(C)] = 2;
  }
};
constexpr TCharClasses kClasses;

// C is a stream byte or -1. End of data counts as not regular, which is what stops ReadWord there.
bool IsRegular(int C) { return C >= 0 && kClasses.Class[C] == 0; }

}  // namespace

bool IsPDFWhiteSpaceByte(int C) { return C >= 0 && C < 256 && kClasses.Class[C] == 1; }
bool IsPDFDelimiterByte(int C) { return C >= 0 && C < 256 && kClasses.Class[C] == 2; }

// Reads only the field that belongs to Kind, since a reused record may still hold values of
// earlier tokens in the others.
TvnPDObjectPtr TvnPDToken::ToObject() const {
  switch (Kind) {
    case TvnPDTokenKind::Integer:
      return std::make_unique<TvnPDInteger>(Integer, Wide);
    case TvnPDTokenKind::Real:
      return std::make_unique<TvnPDReal>(Real);
    case TvnPDTokenKind::String:
      return std::make_unique<TvnPDString>(Text, false);
    case TvnPDTokenKind::HexString:
      return std::make_unique<TvnPDString>(Text, true);
    case TvnPDTokenKind::Name:
      return std::make_unique<TvnPDName>(Text);
    case TvnPDTokenKind::Boolean:
      return std::make_unique<TvnPDBoolean>(Boolean);
    case TvnPDTokenKind::Null:
      return std::make_unique<TvnPDNull>();
    case TvnPDTokenKind::Command:
      return std::make_unique<TvnPDCommand>(Text);
    case TvnPDTokenKind::EndOfFile:
      return std::make_unique<TvnPDEOF>();
    case TvnPDTokenKind::Error:
      break;
  }
  return std::make_unique<TvnPDError>();
}

TvnPDLexer::~TvnPDLexer() {
  if (ownsStream_) ReleaseStream(stream_);
}

TvnPDObjectPtr TvnPDLexer::GetToken() {
  TvnPDToken T;
  NextToken(T);
  return T.ToObject();
}

void TvnPDLexer::SkipToNextLine() {
  for (;;) {
    const int C = GetChar();
    if (C < 0 || C == '\n') return;
    // CR LF is one line end, so the LF after a CR is taken too; a CR alone leaves the next byte
    // unread.
    if (C == '\r') {
      if (LookChar() == '\n') GetChar();
      return;
    }
  }
}

// Only Text is reset for a reused record, because the readers append to it. The other fields are
// meaningful only when Kind selects them.
void TvnPDLexer::NextToken(TvnPDToken& T) {
  T.Text.clear();
  int C;
  for (;;) {
    C = GetChar();
    if (C < 0) {
      T.Kind = TvnPDTokenKind::EndOfFile;
      return;
    }
    // A comment acts as white space: it runs to CR or LF, and the search for a token then starts
    // over.
    if (C == '%') {
      do C = GetChar();
      while (C >= 0 && C != '\r' && C != '\n');
      if (C < 0) {
        T.Kind = TvnPDTokenKind::EndOfFile;
        return;
      }
      continue;
    }
    if (!IsPDFWhiteSpaceByte(C)) break;
  }
  switch (C) {
    case '(':
      ReadLiteral(T);
      return;
    case '<':
      // Peeking keeps the first hex digit in the stream for ReadHex when this is not a dictionary
      // opening.
      if (LookChar() == '<') {
        GetChar();
        T.Kind = TvnPDTokenKind::Command;
        T.Text = "<<";
      } else {
        ReadHex(T);
      }
      return;
    case '>':
      if (LookChar() == '>') {
        GetChar();
        T.Kind = TvnPDTokenKind::Command;
        T.Text = ">>";
      } else {
        T.Kind = TvnPDTokenKind::Error;
      }
      return;
    case '[':
    case ']':
      T.Kind = TvnPDTokenKind::Command;
      T.Text.assign(1, static_cast<char>(C));
      return;
    case '{':
    case '}':
      T.Kind = TvnPDTokenKind::Error;
      return;
    case '/':
      T.Kind = TvnPDTokenKind::Name;
      // Passing -1 leaves the slash out of Text. A slash followed by white space or a delimiter
      // gives an empty name.
      ReadWord(-1, T.Text);
      return;
    default:
      break;
  }
  if ((C >= '0' && C <= '9') || C == '-' || C == '.') {
    ReadNumber(C, T);
    return;
  }
  // C is stored whatever its class, so even a stray ")" is consumed and the lexer moves forward.
  ReadWord(C, T.Text);
  if (T.Text == "true" || T.Text == "false") {
    T.Kind = TvnPDTokenKind::Boolean;
    T.Boolean = T.Text[0] == 't';
  } else if (T.Text == "null") {
    T.Kind = TvnPDTokenKind::Null;
  } else {
    T.Kind = TvnPDTokenKind::Command;
  }
}

// The cut at MaxTokenText does not skip the rest of a long word: of 130 regular bytes after a
// slash, 127 are kept, one is dropped, and the last two begin the next token.
void TvnPDLexer::ReadWord(int First, std::string& Text) {
  if (First >= 0) Text.push_back(static_cast<char>(First));
  while (IsRegular(LookChar())) {
    const int C = GetChar();
    // A word longer than the token buffer is cut; its next byte is dropped.
    if (Text.size() >= MaxTokenText) return;
    Text.push_back(static_cast<char>(C));
  }
}

void TvnPDLexer::ReadLiteral(TvnPDToken& T) {
  T.Kind = TvnPDTokenKind::String;
  std::string& S = T.Text;
  // Counts the parenthesis already consumed. Balanced inner pairs are kept as text, and only the
  // one that brings the depth to 0 ends the string.
  int Depth = 1;
  for (;;) {
    int C = GetChar();
    if (C < 0) return;
    if (C == '(') {
      ++Depth;
    } else if (C == ')') {
      if (--Depth == 0) return;
    } else if (C == '\\') {
      C = GetChar();
      switch (C) {
        case -1:
          return;
        case 'n':
          C = '\n';
          break;
        case 'r':
          C = '\r';
          break;
        case 't':
          C = '\t';
          break;
        case 'b':
          C = '\b';
          break;
        case 'f':
          C = '\f';
          break;
        case '\r':
          // A backslash before a line end joins the lines: continue goes back to the outer loop
          // without storing a byte.
          if (LookChar() == '\n') GetChar();
          continue;
        case '\n':
          continue;
        default:
          // Up to three octal digits: \053 gives 5 * 8 + 3 = 43, a plus sign, and \777 gives 511,
          // cut to 255. Any other escaped byte stands for itself, so \( and \) are stored without
          // changing Depth.
          if (C >= '0' && C <= '7') {
            int Value = C - '0';
            for (int K = 0; K < 2 && LookChar() >= '0' && LookChar() <= '7'; ++K) Value = Value * 8 + GetChar() - '0';
            C = Value & 0xFF;
          }
          break;
      }
    }
    S.push_back(static_cast<char>(C));
  }
}

void TvnPDLexer::ReadHex(TvnPDToken& T) {
  T.Kind = TvnPDTokenKind::HexString;
  for (;;) {
    const int C = GetChar();
    if (C < 0 || C == '>') return;
    // Digits are neither checked nor paired here; every byte that is not white space is kept.
    if (!IsPDFWhiteSpaceByte(C)) T.Text.push_back(static_cast<char>(C));
  }
}

// First must be a digit, a minus or a point. A minus with no digit after it gives the integer 0.
void TvnPDLexer::ReadNumber(int First, TvnPDToken& T) {
  bool Negative = false;
  uint64_t Whole = 0;  // wraps like the 64-bit integer it stands for
  bool Fraction = First == '.';
  if (!Fraction) {
    Negative = First == '-';
    Whole = Negative ? 0 : static_cast<uint64_t>(First - '0');
    for (int C = LookChar(); C >= '0' && C <= '9'; C = LookChar()) {
      GetChar();
      Whole = Whole * 10 + static_cast<uint64_t>(C - '0');
    }
    if (LookChar() == '.') {
      GetChar();
      Fraction = true;
    }
  }
  if (Fraction) {
    double Value = static_cast<int32_t>(static_cast<uint32_t>(Whole));
    std::string Digits = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(Whole))) + ".";
    // A minus among the decimals is consumed but ignored, so 1.2-3 reads as 1.23. Digits past the
    // 64-character limit are consumed too, or they would turn up as another token.
    for (int C = LookChar(); C == '-' || (C >= '0' && C <= '9'); C = LookChar()) {
      GetChar();
      if (C != '-' && Digits.size() < 64) Digits.push_back(static_cast<char>(C));
    }
    // Read as a whole decimal text, so the value is the nearest double (summing digit by digit
    // drifts in the last places); from_chars ignores the locale.
    std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    T.Kind = TvnPDTokenKind::Real;
    // The sign goes on last because the whole part alone would lose it: -0.5 has a whole part of
    // 0.
    T.Real = Negative ? -Value : Value;
    return;
  }
  T.Kind = TvnPDTokenKind::Integer;
  const uint64_t Signed = Negative ? 0 - Whole : Whole;
  T.Wide = static_cast<int64_t>(Signed);
  // Keeps the low 32 bits: 4294967294 reads as -2. 4294967295 is singled out and reads as 0, while
  // Wide still holds the full number.
  T.Integer = Whole == 4294967295u ? 0 : static_cast<int32_t>(static_cast<uint32_t>(Signed));
}

}  // namespace objlib
