#include "pdfbase/content/ContentLexer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

bool IsContentDelimiter(uint8_t c) {
  return IsPDFWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']' || c == '%';
}

}  // namespace

void TPDFContentLexer::SkipBlanksAndComments() {
  const size_t n = text_.size();
  while (pos_ < n) {
    const uint8_t c = static_cast<uint8_t>(text_[pos_]);
    if (IsPDFWhite(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < n && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

std::string_view TPDFContentLexer::NextToken() {
  SkipBlanksAndComments();
  const size_t n = text_.size();
  if (pos_ >= n) return {};
  const size_t start = pos_;
  // The last byte of the text is always a token of its own when a token starts there.
  if (pos_ == n - 1) {
    pos_ = n;
    return text_.substr(start, 1);
  }
  const char first = text_[pos_];
  if (first == '(') {
    int64_t depth = 0;
    for (;;) {
      const char c = text_[pos_];
      if (c == '\\')
        ++pos_;
      else if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      if (depth == 0 || pos_ >= n - 1) break;
      ++pos_;
    }
    pos_ = pos_ + 1 < n ? pos_ + 1 : n;
    return text_.substr(start, pos_ - start);
  }
  if (first == '<' && text_[pos_ + 1] == '<') {
    // Nested dictionaries are balanced, strings inside them skipped whole, so that a marked-content
    // property list arrives as one operand.
    int64_t depth = 0;
    while (pos_ < n) {
      const char c = text_[pos_];
      if (c == '<' && pos_ + 1 < n && text_[pos_ + 1] == '<') {
        ++depth;
        pos_ += 2;
      } else if (c == '>' && pos_ + 1 < n && text_[pos_ + 1] == '>') {
        pos_ += 2;
        if (--depth == 0) break;
      } else if (c == '(') {
        int64_t strDepth = 0;
        while (pos_ < n) {
          const char s = text_[pos_++];
          if (s == '\\')
            ++pos_;
          else if (s == '(')
            ++strDepth;
          else if (s == ')' && --strDepth == 0)
            break;
        }
      } else if (c == '<') {
        while (pos_ < n && text_[pos_] != '>') ++pos_;
        if (pos_ < n) ++pos_;
      } else if (c == '%') {
        while (pos_ < n && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
      } else {
        ++pos_;
      }
    }
    if (pos_ > n) pos_ = n;
    return text_.substr(start, pos_ - start);
  }
  if (first == '<') {
    while (pos_ < n && text_[pos_] != '>') ++pos_;
    pos_ = pos_ < n ? pos_ + 1 : n;
    return text_.substr(start, pos_ - start);
  }
  if (first == '[' || first == ']' || first == '\'') {
    ++pos_;
    return text_.substr(start, 1);
  }
  // A regular token; "/" starts a name, so a name is read from just after its slash.
  ++pos_;
  while (pos_ < n && !IsContentDelimiter(static_cast<uint8_t>(text_[pos_]))) ++pos_;
  const size_t end = pos_;
  // A delimiter that is the text's very last byte ends the text with this token.
  if (pos_ == n - 1 && !IsPDFWhite(static_cast<uint8_t>(text_[pos_])) && text_[pos_] != '%') pos_ = n;
  return text_.substr(start, end - start);
}

void TPDFContentLexer::SkipInlineImageData() {
  const size_t n = text_.size();
  // One blank separates ID from the data.
  if (pos_ < n && IsPDFWhite(static_cast<uint8_t>(text_[pos_]))) ++pos_;
  for (size_t i = pos_; i + 1 < n; ++i) {
    if (text_[i] != 'E' || text_[i + 1] != 'I') continue;
    const bool blankBefore = i == 0 || IsPDFWhite(static_cast<uint8_t>(text_[i - 1]));
    const bool blankAfter = i + 2 >= n || IsPDFWhite(static_cast<uint8_t>(text_[i + 2]));
    if (blankBefore && blankAfter) {
      pos_ = i + 2;
      return;
    }
  }
  pos_ = n;
}

void TGraphicsStateBalance::Add(std::string_view Piece) {
  bool Unfinished = false;
  if (pending_.empty()) {
    pending_.assign(Piece.substr(Read(Piece, Unfinished)));
  } else {
    pending_.append(Piece);
    if (pending_.size() < readAgainAt_) return;
    pending_.erase(0, Read(pending_, Unfinished));
  }
  readAgainAt_ = 2 * pending_.size();
}

bool TGraphicsStateBalance::End() {
  pending_ += '\n';
  bool Unfinished = false;
  Read(pending_, Unfinished);
  pending_.clear();
  readAgainAt_ = 0;
  closed_ = !Unfinished && !inArray_ && !inImage_;
  return closed_;
}

TContentWrap TGraphicsStateBalance::WrapWithin(int64_t MostSaves) const {
  const int64_t Most = std::max<int64_t>(MostSaves, 1);
  // Wrapped, the content runs Deficit + 1 levels higher, up to Highest above that.
  if (!closed_ || Deficit() + 1 + Highest() > Most) return {true, 0, 0};
  return {false, Deficit() + 1, Open() + 1};
}

size_t TGraphicsStateBalance::Read(std::string_view Text, bool& Unfinished) {
  Unfinished = false;
  TPDFContentLexer Lexer;
  Lexer.Load(Text);
  size_t Whole = 0;
  for (;;) {
    const std::string_view Token = Lexer.NextToken();
    // Blanks, or a comment that the next piece may go on with.
    if (Token.empty()) return Whole;
    // A token that reaches the end of the text may go on in the next piece; the lexer also ends a
    // token that stops just before the text's last byte as if the text ended there.
    if (Lexer.Position() >= Text.size()) {
      Unfinished = true;
      return Whole;
    }
    if (inImage_ && Token == "ID") {
      Lexer.SkipInlineImageData();
      if (Lexer.Position() >= Text.size()) {
        Unfinished = true;
        return Whole;
      }
      inImage_ = false;
    } else {
      Count(Token);
    }
    Whole = Lexer.Position();
  }
}

void TGraphicsStateBalance::Count(std::string_view Token) {
  // An array's elements are operands up to its "]", whatever they are; so are an inline image's
  // entries up to its ID.
  if (inArray_) {
    inArray_ = Token != "]";
  } else if (inImage_) {
  } else if (Token == "q") {
    highest_ = std::max(highest_, ++depth_);
  } else if (Token == "Q") {
    lowest_ = std::min(lowest_, --depth_);
  } else if (Token == "[") {
    inArray_ = true;
  } else if (Token == "BI") {
    inImage_ = true;
  }
}

}  // namespace pdfbase
