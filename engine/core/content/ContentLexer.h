// Splits content-stream text into tokens in one pass, handing out views of the text (no copies).
// Strings, hex strings and dictionaries are single tokens with their delimiters; comments are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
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

// How content moves the graphics-state stack with q and Q, given a page's streams in order (no
// token runs from one stream into the next). A Q with nothing saved is counted as a level below the
// start: readers ignore it, but after content that began under a save of someone else's it would
// undo that save.
class TGraphicsStateBalance {
 public:
  void Add(std::string_view Content);
  // The most levels the content restores below the level it began at.
  int64_t Deficit() const { return -lowest_; }
  // The levels the content leaves saved at its end, counted from its lowest point.
  int64_t Open() const { return depth_ - lowest_; }

 private:
  int64_t depth_ = 0;
  int64_t lowest_ = 0;
};

// An operand as a number: a plain decimal (digits, at most one ".", "-" only in front, at most nine
// fraction digits read) or 0 for any other text, whole parts beyond 64 bits included.
double ContentNumber(std::string_view Token);

}  // namespace engine
