// Which "stream" keyword is an object's own: one rule for every reader of both libraries (the
// engine's document load and direct-access reader; the object layer's parser, whose tokens give
// the same answer, takes from it where a dictionary left open ends), so that an object whose bytes
// hold the word somewhere is a stream on every road or on none.
//
// A dictionary's keyword is the first token after the ">>" that closes it, white space and comments
// aside, when that token begins with the word "stream" (some writers put the data right after it,
// without an end of line): the word inside "endstream", or one that stands after other tokens,
// belongs to no dictionary. A dictionary left open has none. It ends where the next
// object begins, at a header ("N G obj" as the scan takes one, IsHeaderKeywordAt) outside its
// strings and comments, or where the object's bytes end: a reader that took the word further on as
// its keyword would read another object's dictionary and data as its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfbase/syntax/DictionaryEntries.h"

namespace pdfbase {

class TStreamKeywordWalk {
 public:
  enum class TFound : uint8_t {
    Walking,   // more bytes are wanted
    Stream,    // the dictionary closes and "stream" follows it
    NoStream,  // the dictionary closes and another token follows it, or none; or there is no dictionary
    Unclosed,  // the object's bytes end before the dictionary closes
  };
  TFound Found = TFound::Walking;
  // Just past the dictionary's ">>"; for Unclosed, where the object's bytes end (the first digit of
  // the header that begins the next object, or the end of the bytes); -1 when there is no dictionary.
  int64_t DictionaryEnd = -1;
  // Stream: where the keyword stands, from its "s" to just past its "m".
  int64_t KeywordAt = -1;
  int64_t KeywordEnd = -1;

  // Bytes of the object from its value's first byte on, white space and comments before it
  // included; At is the position of Bytes[0]. Returns how many were taken: all of them while
  // walking, fewer once the walk is decided.
  size_t Feed(const char* Bytes, size_t Count, int64_t At);
  // The object's bytes end at Pos (after the last byte fed, or where the reader knows they end).
  void End(int64_t Pos);
  bool Decided() const { return Found != TFound::Walking; }

 private:
  enum class TPhase : uint8_t { Value, ValueComment, ValueLess, Dictionary, Blanks, Comment, Word };

  void Take(char C, int64_t P);
  void NoStream();

  TPhase phase_ = TPhase::Value;
  TDictionaryEntryScan dictionary_;
  int64_t open_ = -1;  // the "<<"
  // The last bytes of the dictionary, by position modulo their count: a header's bytes before its
  // "obj" are looked at when the "j" comes.
  static constexpr int64_t kRecent = 64;
  char recent_[kRecent] = {};
  int64_t openO_ = -2;  // an "o" met outside strings and comments
  std::string word_;    // the first bytes of the token after ">>"
};

// The walk over the object whose value starts at From in Text (just after its header), up to Limit
// or the end of Text. Text is any text with size() and bytes by index.
template <class TText>
TStreamKeywordWalk FindStreamKeyword(const TText& Text, size_t From, size_t Limit) {
  TStreamKeywordWalk Walk;
  if (Limit > Text.size()) Limit = Text.size();
  for (size_t P = From; P < Limit && !Walk.Decided(); ++P) {
    const char C = Text[P];
    Walk.Feed(&C, 1, static_cast<int64_t>(P));
  }
  Walk.End(static_cast<int64_t>(Limit));
  return Walk;
}

}  // namespace pdfbase
