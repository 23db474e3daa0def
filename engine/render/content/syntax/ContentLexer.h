// Splits content-stream text into tokens in one pass, handing out views of the text (no copies).
// Strings, hex strings and dictionaries are single tokens with their delimiters; comments are skipped.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

class TPDFContentLexer {
 public:
  void Load(std::string_view Text) {
    text_ = Text;
    pos_ = 0;
  }
  // The next token, empty at the end of the text.
  std::string_view NextToken();
  // Moves past inline image data: from just after ID to just after an EI that has whitespace (or the
  // text's ends) on both sides; to the end of the text when there is none.
  void SkipInlineImageData();
  // Goes on reading at Position (0-based; the end when past it).
  void Seek(size_t Position) { pos_ = Position < text_.size() ? Position : text_.size(); }
  // 0-based read position.
  size_t Position() const { return pos_; }
  size_t Length() const { return text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  void SkipBlanksAndComments();
};

// An operand as a number: a plain decimal (digits, at most one ".", "-" only in front, at most nine
// fraction digits read) or 0 for any other text, whole parts beyond 64 bits included.
double ContentNumber(std::string_view Token);

}  // namespace engine
