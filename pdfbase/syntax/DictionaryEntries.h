// The top-level entries of a dictionary read byte by byte from its "<<" on, without an object
// parser and without keeping its text: where each key and value stand. Both libraries read damaged
// files with it where a parser would give up or read too far: a trailer too long to keep whole, an
// object cut by the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace pdfbase {

// The strings and comments of text read byte by byte: a literal string with its nested
// parentheses and escapes, a hexadecimal string, a comment up to its end of line. A reader opens one
// where it meets its first byte and hands it every byte while one is open.
class TStringsAndComments {
 public:
  // Takes C when a string or comment is open (closing it at its last byte); false when none is.
  bool Take(uint8_t C) {
    switch (mode_) {
      case TMode::Literal:
        if (escape_) {
          escape_ = false;
        } else if (C == '\\') {
          escape_ = true;
        } else if (C == '(') {
          ++nest_;
        } else if (C == ')' && --nest_ == 0) {
          mode_ = TMode::None;
        }
        return true;
      case TMode::Hex:
        if (C == '>') mode_ = TMode::None;
        return true;
      case TMode::Comment:
        if (C == '\r' || C == '\n') mode_ = TMode::None;
        return true;
      case TMode::None:
        break;
    }
    return false;
  }
  // Takes the bytes of the open string or comment from Bytes on, up to and including its last one
  // where Bytes hold it; returns how many (0 when none is open).
  size_t TakeRun(const char* Bytes, size_t Count) {
    if (mode_ == TMode::Hex) {
      const void* Close = std::memchr(Bytes, '>', Count);
      if (Close == nullptr) return Count;
      mode_ = TMode::None;
      return static_cast<size_t>(static_cast<const char*>(Close) - Bytes) + 1;
    }
    size_t I = 0;
    while (I < Count && mode_ != TMode::None) Take(static_cast<uint8_t>(Bytes[I++]));
    return I;
  }
  // After a "(" read in the open.
  void OpenLiteral() {
    mode_ = TMode::Literal;
    nest_ = 1;
    escape_ = false;
  }
  // After a "<" read in the open that no second "<" follows (that byte is handed to Take next).
  void OpenHex() { mode_ = TMode::Hex; }
  // After a "%" read in the open.
  void OpenComment() { mode_ = TMode::Comment; }
  // A string or comment is open: the next byte is one of its own.
  bool IsOpen() const { return mode_ != TMode::None; }

 private:
  enum class TMode : uint8_t { None, Literal, Hex, Comment };
  TMode mode_ = TMode::None;
  int64_t nest_ = 0;  // parentheses open in a literal string
  bool escape_ = false;
};

// A key is a name met at the top level where a key is due, or after a value's first token (no
// value is two names); nested arrays, dictionaries, strings and comments are stepped over. An entry
// is whole once the next key or the closing ">>" follows it. An array left open does not keep the
// dictionary's ">>" from closing it.
class TDictionaryEntryScan {
 public:
  struct TEntry {
    int64_t KeyStart = 0;  // the key's slash
    int64_t ValueEnd = 0;  // just past the value's last byte (white space after it included)
    std::string Key;       // the name as written after its slash, up to kLongestKey bytes
  };
  static constexpr size_t kLongestKey = 127;

  std::function<void(const TEntry&)> OnEntry;  // nil: the entries are not wanted
  bool Closed = false;                         // the dictionary's ">>" was met
  int64_t End = 0;                             // then: the position just after it

  // Bytes of the text from the "<<" on; At is the position of Bytes[0].
  void Feed(const char* Bytes, size_t Count, int64_t At);
  // The data ended: an entry not yet whole is the one Unfinished gives (Key empty when none).
  TEntry Unfinished() const { return inEntry_ ? entry_ : TEntry(); }
  // The next byte, unless it is "<" or ">", belongs to a string or a comment (one is open, or a "<"
  // that opens a hexadecimal string was the last byte).
  bool InStringOrComment() const { return skip_.IsOpen() || lt_; }

 private:
  enum class TMode : uint8_t { Normal, Name, Word };

  void Byte(uint8_t C, int64_t P);
  void Token(bool IsName, int64_t P);
  void Finish(int64_t End);

  TMode mode_ = TMode::Normal;
  int64_t depth_ = 0;   // dictionaries open
  int64_t arrays_ = 0;  // arrays open
  TStringsAndComments skip_;
  bool lt_ = false, gt_ = false;
  bool inEntry_ = false, keyOpen_ = false, valueStarted_ = false;
  TEntry entry_;
};

// The length of a dictionary that starts with "<<" at Text[0]: up to and including the ">>" that
// closes it, with nested dictionaries, strings and comments stepped over. 0 when Text ends first.
size_t BalancedDictionaryLength(std::string_view Text);

// Past the white space and comments of Text from At.
size_t SkipBlanks(std::string_view Text, size_t At);

// "N G R" at the start of Value, after white space and comments; false when it is none.
bool ReadReference(std::string_view Value, int32_t& Number, int32_t& Generation);

// A whole number at the start of Value, after white space and comments: digits, with a fraction
// rounded off; false when it is none, negative, a reference or past 2^40.
bool ReadWholeNumber(std::string_view Value, int64_t& Number);

// A name's bytes as written after its slash with each "#" and two hex digits taken as the byte they
// give (a "#" without them stays itself).
std::string NameFromWritten(std::string_view Written);

}  // namespace pdfbase
