#include "pdfbase/document/PageTreeEntriesText.h"

#include <cstdint>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

// The tokens of a plain dictionary, read as the object parsers of both libraries split them: a
// number runs over digits and one ".", a reference is two whole numbers and "R", a keyword ends at
// white space or a delimiter. Every step answers false where the text is not plain.
class TPlainScan {
 public:
  explicit TPlainScan(std::string_view Text) : t_(Text) {}

  size_t At = 0;

  // Past white space; false at a comment.
  bool White() {
    while (At < t_.size() && IsPDFWhite(Byte(At))) ++At;
    return At >= t_.size() || t_[At] != '%';
  }

  // The dictionary at At ("<<"); with Top set, what the rules read of it goes into E.
  bool Dictionary(int Depth, TPageTreeEntries* E) {
    if (Depth > kPlainDepth || !Starts("<<")) return false;
    At += 2;
    bool Type = false, Kids = false, Contents = false;
    for (;;) {
      if (!White()) return false;
      if (Starts(">>")) {
        At += 2;
        return true;
      }
      std::string_view Key;
      if (!Name(Key) || !White()) return false;
      const size_t ValueAt = At;
      TValue V;
      if (!Value(Depth, V)) return false;
      if (E == nullptr) continue;
      bool* Seen = Key == "Type" ? &Type : Key == "Kids" ? &Kids : Key == "Contents" ? &Contents : nullptr;
      if (Seen == nullptr) continue;
      if (*Seen || V == TValue::Null) return false;
      *Seen = true;
      if (Seen == &Type) {
        E->TypeIsName = V == TValue::Name;
        if (E->TypeIsName) E->Type.assign(t_.substr(ValueAt + 1, At - ValueAt - 1));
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

  uint8_t Byte(size_t I) const { return static_cast<uint8_t>(t_[I]); }
  bool Starts(std::string_view Word) const { return t_.substr(At, Word.size()) == Word; }
  // A token ends at the end of the text, at white space or at a delimiter.
  bool Ended(size_t I) const { return I >= t_.size() || !IsPDFRegular(Byte(I)); }

  bool Value(int Depth, TValue& V) {
    if (At >= t_.size()) return false;
    const uint8_t C = Byte(At);
    if (C == '/') {
      std::string_view Unused;
      V = TValue::Name;
      return Name(Unused);
    }
    if (C == '<' && Starts("<<")) {
      V = TValue::Dictionary;
      return Dictionary(Depth + 1, nullptr);
    }
    if (C == '<') {
      V = TValue::String;
      return HexString();
    }
    if (C == '(') {
      V = TValue::String;
      return LiteralString();
    }
    if (C == '[') {
      V = TValue::Array;
      return Array(Depth + 1);
    }
    if (C == '-' || C == '.' || IsPDFDigit(C)) return Number(V);
    for (const std::string_view Word : {std::string_view("true"), std::string_view("false"), std::string_view("null")})
      if (Starts(Word) && Ended(At + Word.size())) {
        At += Word.size();
        V = Word == "null" ? TValue::Null : TValue::Keyword;
        return true;
      }
    return false;
  }

  // A name of at least one byte and no "#" (escapes are read differently by some readers).
  bool Name(std::string_view& Text) {
    if (At >= t_.size() || t_[At] != '/') return false;
    const size_t From = ++At;
    while (At < t_.size() && IsPDFRegular(Byte(At))) {
      if (t_[At] == '#') return false;
      ++At;
    }
    Text = t_.substr(From, At - From);
    return At > From;
  }

  // Digits with at most one ".", after an optional "-"; false when there is no digit. Whole: no ".".
  bool Digits(bool Sign, bool& Whole) {
    if (Sign && At < t_.size() && t_[At] == '-') ++At;
    size_t Count = 0;
    Whole = true;
    for (; At < t_.size(); ++At) {
      if (IsPDFDigit(Byte(At))) {
        ++Count;
      } else if (t_[At] == '.' && Whole) {
        Whole = false;
      } else {
        break;
      }
    }
    return Count > 0 && Ended(At);
  }

  // A number, or a reference "N G R" where a whole number starts one.
  bool Number(TValue& V) {
    bool Whole = false;
    if (!Digits(true, Whole)) return false;
    V = TValue::Number;
    if (!Whole) return true;
    const size_t After = At;
    if (!White()) return false;
    if (At < t_.size() && IsPDFDigit(Byte(At))) {
      bool SecondWhole = false;
      if (!Digits(false, SecondWhole) || !SecondWhole || !White()) return false;
      if (At < t_.size() && t_[At] == 'R') {
        if (!Ended(At + 1)) return false;
        ++At;
        V = TValue::Reference;
        return true;
      }
    }
    At = After;
    return true;
  }

  bool Array(int Depth) {
    if (Depth > kPlainDepth) return false;
    ++At;
    for (;;) {
      if (!White()) return false;
      if (At >= t_.size()) return false;
      if (t_[At] == ']') {
        ++At;
        return true;
      }
      TValue Unused;
      if (!Value(Depth, Unused)) return false;
    }
  }

  // "(" to its matching ")", as the parsers pair them: "\" takes the byte after it along.
  bool LiteralString() {
    int64_t Open = 1;
    for (++At; At < t_.size(); ++At) {
      const char C = t_[At];
      if (C == '\\') {
        ++At;
      } else if (C == '(') {
        ++Open;
      } else if (C == ')' && --Open == 0) {
        ++At;
        return true;
      }
    }
    return false;
  }

  // "<" hex digits and white space ">".
  bool HexString() {
    for (++At; At < t_.size(); ++At) {
      const uint8_t C = Byte(At);
      if (C == '>') {
        ++At;
        return true;
      }
      if (PDFHexValue(C) < 0 && !IsPDFWhite(C)) return false;
    }
    return false;
  }

  std::string_view t_;
};

}  // namespace

bool ReadPlainPageTreeEntries(std::string_view Text, TPageTreeEntries& E, size_t& End) {
  E = TPageTreeEntries();
  TPlainScan Scan(Text);
  if (!Scan.White() || !Scan.Dictionary(1, &E)) {
    E = TPageTreeEntries();
    return false;
  }
  End = Scan.At;
  return true;
}

bool OnlyWhiteFrom(std::string_view Text, size_t At) {
  for (; At < Text.size(); ++At)
    if (!IsPDFWhite(static_cast<uint8_t>(Text[At]))) return false;
  return true;
}

}  // namespace pdfbase
