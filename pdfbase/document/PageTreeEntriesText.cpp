#include "pdfbase/document/PageTreeEntriesText.h"

#include <cstdint>
#include <cstring>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

// White space by a look-up: a long tree's pages are mostly white space between short tokens.
struct TWhiteTable {
  bool White[256] = {};
  constexpr TWhiteTable() {
    for (int C = 0; C < 256; ++C) White[C] = IsPDFWhite(static_cast<uint8_t>(C));
  }
};
constexpr TWhiteTable kWhite{};

// The tokens of a plain dictionary, read as the object parsers of both libraries split them: a
// number runs over digits and one ".", a reference is two whole numbers and "R", a keyword ends at
// white space or a delimiter. Every step answers false where the text is not plain. A walk reads
// every page of a long tree through this, so it steps over bytes with pointers and a class table.
class TPlainScan {
 public:
  TPlainScan(const char* Text, size_t Size) : p_(Text), end_(Text + Size) {}

  const char* At() const { return p_; }

  // Past white space; false at a comment.
  bool White() {
    while (p_ < end_ && kWhite.White[Byte()]) ++p_;
    return p_ == end_ || *p_ != '%';
  }

  // The dictionary at the position ("<<"); with E given, what the rules read of it goes there, and
  // with Node given, what a count reads of a node (E then being Node's entries).
  bool Dictionary(int Depth, TPageTreeEntries* E, TPlainPageTreeNode* Node = nullptr) {
    if (Depth > kPlainDepth || !Starts('<', '<')) return false;
    p_ += 2;
    bool Type = false, Kids = false, Contents = false, Count = false;
    for (;;) {
      if (!White()) return false;
      if (Starts('>', '>')) {
        p_ += 2;
        return true;
      }
      std::string_view Key;
      if (!Name(Key) || !White()) return false;
      const char* ValueAt = p_;
      TValue V = TValue::Array;
      if (Node != nullptr && Key == "Kids") {
        if (!References(Node->Kids)) return false;
      } else if (!Value(Depth, V)) {
        return false;
      }
      if (Node != nullptr && Key == "Count") {
        if (Count || !CountValue(ValueAt, V, Node->Count)) return false;
        Count = true;
      }
      if (E == nullptr) continue;
      bool* Seen = Key == "Type" ? &Type : Key == "Kids" ? &Kids : Key == "Contents" ? &Contents : nullptr;
      if (Seen == nullptr) continue;
      if (*Seen || V == TValue::Null) return false;
      *Seen = true;
      if (Seen == &Type) {
        E->TypeIsName = V == TValue::Name;
        if (E->TypeIsName) E->Type.assign(ValueAt + 1, p_);
      } else if (Seen == &Kids) {
        E->KidsPresent = true;
        E->HasKids = V == TValue::Array || V == TValue::Reference;
      } else {
        E->HasContents = true;
      }
    }
  }

 private:
  enum class TValue : uint8_t { Name, Number, Reference, Keyword, Null, String, Array, Dictionary };

  uint8_t Byte() const { return static_cast<uint8_t>(*p_); }
  bool Starts(char A, char B) const { return end_ - p_ >= 2 && p_[0] == A && p_[1] == B; }
  // A token ends at the end of the text, at white space or at a delimiter.
  bool Ended(const char* P) const { return P == end_ || !IsPDFRegular(static_cast<uint8_t>(*P)); }

  bool Value(int Depth, TValue& V) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '/': {
        std::string_view Unused;
        V = TValue::Name;
        return Name(Unused);
      }
      case '<':
        if (Starts('<', '<')) {
          V = TValue::Dictionary;
          return Dictionary(Depth + 1, nullptr);
        }
        V = TValue::String;
        return HexString();
      case '(':
        V = TValue::String;
        return LiteralString();
      case '[':
        V = TValue::Array;
        return Array(Depth + 1);
      case 't':
        V = TValue::Keyword;
        return Keyword("true", 4);
      case 'f':
        V = TValue::Keyword;
        return Keyword("false", 5);
      case 'n':
        V = TValue::Null;
        return Keyword("null", 4);
      default:
        if (*p_ == '-' || *p_ == '.' || IsPDFDigit(Byte())) return Number(V);
        return false;
    }
  }

  bool Keyword(const char* Word, size_t Size) {
    if (size_t(end_ - p_) < Size || std::memcmp(p_, Word, Size) != 0 || !Ended(p_ + Size)) return false;
    p_ += Size;
    return true;
  }

  // A name of at least one byte and no "#" (escapes are read differently by some readers).
  bool Name(std::string_view& Text) {
    if (p_ == end_ || *p_ != '/') return false;
    const char* From = ++p_;
    while (p_ < end_ && IsPDFRegular(Byte())) {
      if (*p_ == '#') return false;
      ++p_;
    }
    Text = std::string_view(From, size_t(p_ - From));
    return p_ > From;
  }

  // Digits with at most one ".", after an optional "-"; false when there is no digit. Whole: no ".".
  bool Digits(bool Sign, bool& Whole) {
    if (Sign && p_ < end_ && *p_ == '-') ++p_;
    const char* From = p_;
    Whole = true;
    for (; p_ < end_; ++p_) {
      if (IsPDFDigit(Byte())) continue;
      if (*p_ != '.' || !Whole) break;
      Whole = false;
    }
    return p_ - From > (Whole ? 0 : 1) && Ended(p_);
  }

  // A number, or a reference "N G R" where a whole number starts one.
  bool Number(TValue& V) {
    bool Whole = false;
    if (!Digits(true, Whole)) return false;
    V = TValue::Number;
    if (!Whole) return true;
    const char* After = p_;
    if (!White()) return false;
    if (p_ < end_ && IsPDFDigit(Byte())) {
      bool SecondWhole = false;
      if (!Digits(false, SecondWhole) || !SecondWhole || !White()) return false;
      if (p_ < end_ && *p_ == 'R') {
        if (!Ended(p_ + 1)) return false;
        ++p_;
        V = TValue::Reference;
        return true;
      }
    }
    p_ = After;
    return true;
  }

  // A Count as a node reader takes it: a whole number of at most 9 digits, or -1 for a value that
  // is no number; false for a number or reference a parser reads in ways of its own.
  bool CountValue(const char* From, TValue V, int64_t& Count) const {
    if (V != TValue::Number && V != TValue::Reference) {
      Count = -1;
      return true;
    }
    if (V != TValue::Number) return false;
    const bool Minus = *From == '-';
    const char* Digit = From + (Minus ? 1 : 0);
    if (p_ - Digit < 1 || p_ - Digit > 9) return false;
    int64_t N = 0;
    for (; Digit < p_; ++Digit) {
      if (!IsPDFDigit(static_cast<uint8_t>(*Digit))) return false;
      N = N * 10 + (*Digit - '0');
    }
    Count = Minus ? -N : N;
    return true;
  }

  // An unsigned whole number of at most Digits digits, at most Max, ended.
  bool Unsigned(int Digits, int64_t Max, int64_t& N) {
    const char* From = p_;
    N = 0;
    while (p_ < end_ && IsPDFDigit(Byte()) && p_ - From < Digits) N = N * 10 + (*p_++ - '0');
    return p_ > From && Ended(p_) && N <= Max;
  }

  // "[" references "]" and nothing else, each "N G R" with N from 1 to 2^31 - 1, G up to 65535.
  bool References(std::vector<TPlainPageTreeNode::TReference>& Kids) {
    if (p_ == end_ || *p_ != '[') return false;
    ++p_;
    for (;;) {
      if (!White() || p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      int64_t Number = 0, Generation = 0;
      if (!Unsigned(10, 2147483647, Number) || Number < 1 || !White() || !Unsigned(5, 65535, Generation) || !White() ||
          p_ == end_ || *p_ != 'R' || !Ended(p_ + 1))
        return false;
      ++p_;
      Kids.push_back({static_cast<int32_t>(Number), static_cast<int32_t>(Generation)});
    }
  }

  // An array's numbers are read once each: an "R" makes a reference of the two whole numbers
  // before it (the second unsigned), as a parser that looks ahead from the first one reads them.
  bool Array(int Depth) {
    if (Depth > kPlainDepth) return false;
    ++p_;
    // The last two elements as far as a reference goes: 0 none, 1 a whole number, 2 an unsigned one.
    uint8_t Before = 0, Last = 0;
    for (;;) {
      if (!White() || p_ == end_) return false;
      const char C = *p_;
      if (C == ']') {
        ++p_;
        return true;
      }
      uint8_t Now = 0;
      if (C == 'R') {
        if (Before == 0 || Last != 2 || !Ended(p_ + 1)) return false;
        ++p_;
      } else if (C == '-' || C == '.' || IsPDFDigit(static_cast<uint8_t>(C))) {
        bool Whole = false;
        if (!Digits(true, Whole)) return false;
        Now = !Whole ? 0 : C == '-' ? 1 : 2;
      } else {
        TValue Unused;
        if (!Value(Depth, Unused)) return false;
      }
      Before = Last;
      Last = Now;
    }
  }

  // "(" to its matching ")", as the parsers pair them: "\" takes the byte after it along.
  bool LiteralString() {
    int64_t Open = 1;
    for (++p_; p_ < end_; ++p_) {
      const char C = *p_;
      if (C == '\\') {
        if (++p_ == end_) return false;  // nothing left for it to take
      } else if (C == '(') {
        ++Open;
      } else if (C == ')' && --Open == 0) {
        ++p_;
        return true;
      }
    }
    return false;
  }

  // "<" hex digits and white space ">".
  bool HexString() {
    for (++p_; p_ < end_; ++p_) {
      const uint8_t C = Byte();
      if (C == '>') {
        ++p_;
        return true;
      }
      if (PDFHexValue(C) < 0 && !IsPDFWhite(C)) return false;
    }
    return false;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool ReadPlainPageTreeEntries(std::string_view Text, TPageTreeEntries& E, size_t& End) {
  E = TPageTreeEntries();
  TPlainScan Scan(Text.data(), Text.size());
  if (!Scan.White() || !Scan.Dictionary(1, &E)) {
    E = TPageTreeEntries();
    return false;
  }
  End = size_t(Scan.At() - Text.data());
  return true;
}

bool ReadPlainPageTreeNode(std::string_view Text, TPlainPageTreeNode& Node, size_t& End) {
  Node = TPlainPageTreeNode();
  TPlainScan Scan(Text.data(), Text.size());
  if (!Scan.White() || !Scan.Dictionary(1, &Node.Entries, &Node) || Node.Entries.Type != "Pages" ||
      !Node.Entries.KidsPresent) {
    Node = TPlainPageTreeNode();
    return false;
  }
  End = size_t(Scan.At() - Text.data());
  return true;
}

bool OnlyWhiteFrom(std::string_view Text, size_t At) {
  for (; At < Text.size(); ++At)
    if (!IsPDFWhite(static_cast<uint8_t>(Text[At]))) return false;
  return true;
}

}  // namespace pdfbase
