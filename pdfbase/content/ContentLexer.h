// Content-stream text as readers take it: split into tokens in one pass, handing out views of the
// text (no copies), and the graphics-state count that tells how content is shielded from what is
// drawn after it. The engine's renderer reads pages with the lexer; both libraries count and wrap
// a page's content with the count before they draw on the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfbase {

// Strings, hex strings and dictionaries are single tokens with their delimiters; comments are skipped.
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

// How a page's own content is kept from reaching what is drawn after it.
struct TContentWrap {
  // Put it into a form XObject the page draws: a form's content is read on its own, so nothing of
  // it reaches past its end.
  bool InForm = false;
  // Otherwise this many saves (q) go before it and this many restores (Q) after it.
  int64_t Saves = 0;
  int64_t Restores = 0;
};

// How content moves the graphics-state stack with q and Q, read as the renderer reads a page's
// Contents: the streams' texts in order with a blank after each (a string or an array left open
// at the end of one stream runs on into the next), split into tokens by TPDFContentLexer. The text
// may come in pieces split anywhere, as a stream is decoded: only the token a piece ends inside is
// kept until the next piece completes it. q and Q count where they are operators, not inside an
// array or an inline image, whose data end at the first EI with whitespace on both sides (where
// the renderer ends data it cannot measure by the image's own size). A Q with nothing saved is
// counted as a level below the start: readers ignore it, but after content that began under a
// save of someone else's it would undo that save.
class TGraphicsStateBalance {
 public:
  void Add(std::string_view Piece);
  // Ends one stream of the Contents.
  void EndStream() { Add(" "); }
  // Ends the content as followed by a line break (what the engine writes after a page's content
  // starts with): true when nothing is left open to take in what follows, no string, dictionary,
  // array or inline image, so that it is read as operators of its own.
  bool End();

  // The most levels the content restores below the level it began at.
  int64_t Deficit() const { return -lowest_; }
  // The levels the content leaves saved at its end, counted from its lowest point.
  int64_t Open() const { return depth_ - lowest_; }
  // The most levels the content holds saved above the level it began at.
  int64_t Highest() const { return highest_; }

  // How the content counted to its End is wrapped for a reader that keeps MostSaves saves: as many
  // saves as it restores below its start plus one, and as many restores as it leaves open plus one,
  // when it leaves nothing open and, wrapped, never holds more than MostSaves saves (a save beyond
  // them has no restore to undo what the content does inside it); otherwise in a form. At most
  // MostSaves saves and restores each, however many the content holds.
  TContentWrap WrapWithin(int64_t MostSaves) const;

 private:
  // Reads the whole tokens of Text and answers where the first one that may go on past its end
  // starts (Text's length when none does); Unfinished says whether such a token was found.
  size_t Read(std::string_view Text, bool& Unfinished);
  void Count(std::string_view Token);

  std::string pending_;  // the text from the first token not yet known to be whole
  // pending_ is read again only once it has grown to this length: a token that runs on over many
  // pieces (a long string, a large inline image) is read as often as its text doubles, not per piece.
  size_t readAgainAt_ = 0;
  bool inArray_ = false;
  bool inImage_ = false;  // between BI and ID
  bool closed_ = false;   // what End answered
  int64_t depth_ = 0;
  int64_t lowest_ = 0;
  int64_t highest_ = 0;
};

}  // namespace pdfbase
