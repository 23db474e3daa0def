/*
 * A byte-at-a-time walk decides whether the word "stream" directly follows an object's dictionary.
 * Feed hands bytes with their absolute positions to Take until a result is set, and phase_ keeps
 * the place between calls, so a token may be split between buffers. The dictionary scan finds the
 * closing ">>", and End settles a walk whose bytes run out first.
 */
#include "pdfbase/syntax/StreamKeyword.h"

#include "pdfbase/syntax/ObjectHeaderAt.h"
#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

constexpr std::string_view kKeyword = "stream";

}  // namespace

size_t TStreamKeywordWalk::Feed(const char* Bytes, size_t Count, int64_t At) {
  size_t I = 0;
  while (I < Count && !Decided()) {
    Take(Bytes[I], At + static_cast<int64_t>(I));
    ++I;
  }
  return I;
}

void TStreamKeywordWalk::Take(char C, int64_t P) {
  const auto U = static_cast<uint8_t>(C);
  switch (phase_) {
    case TPhase::Value:
      if (IsPDFWhite(U)) return;
      if (C == '%') {
        phase_ = TPhase::ValueComment;
      } else if (C == '<') {
        phase_ = TPhase::ValueLess;
      } else {
        NoStream();  // no dictionary
      }
      return;
    case TPhase::ValueComment:
      if (C == '\r' || C == '\n') phase_ = TPhase::Value;
      return;
    case TPhase::ValueLess:
      if (C != '<') {
        NoStream();  // a hexadecimal string
        return;
      }
      // P is the second "<", so the dictionary opens one byte back. Both brackets reach the scan
      // only now, as the first alone could begin a hexadecimal string.
      open_ = P - 1;
      recent_[open_ % kRecent] = '<';
      recent_[P % kRecent] = '<';
      dictionary_.Feed("<<", 2, open_);
      phase_ = TPhase::Dictionary;
      return;
    case TPhase::Dictionary: {
      recent_[P % kRecent] = C;
      // What a string or comment holds begins no object; an "o" outside them may.
      if (C == 'o' && !dictionary_.InStringOrComment()) openO_ = P;
      dictionary_.Feed(&C, 1, P);
      if (dictionary_.Closed) {
        DictionaryEnd = dictionary_.End;
        phase_ = TPhase::Blanks;
        return;
      }
      THeaderDigits Digits;
      // With "12 0 obj" at 100, the "j" comes at 107: the "o" was noted at 105 and the "b" is read
      // from slot 106 % 64 = 42.
      if (C == 'j' && openO_ == P - 2 && recent_[(P - 1) % kRecent] == 'b' &&
          IsHeaderKeywordAt([this](int64_t I) { return recent_[I % kRecent]; }, openO_, open_, Digits)) {
        Found = TFound::Unclosed;
        DictionaryEnd = Digits.NumberStart;
      }
      return;
    }
    case TPhase::Comment:
      if (C == '\r' || C == '\n') phase_ = TPhase::Blanks;
      return;
    case TPhase::Blanks:
      if (IsPDFWhite(U)) return;
      if (C == '%') {
        phase_ = TPhase::Comment;
        return;
      }
      if (!IsPDFRegular(U)) {
        NoStream();
        return;
      }
      phase_ = TPhase::Word;
      KeywordAt = P;
      [[fallthrough]];
    case TPhase::Word:
      if (!IsPDFRegular(U)) {
        NoStream();
        return;
      }
      word_.push_back(C);
      // The sixth byte decides: "streamBT" passes, "streak" does not.
      if (word_.size() < kKeyword.size()) return;
      if (word_ != kKeyword) {
        NoStream();
        return;
      }
      Found = TFound::Stream;
      KeywordEnd = P + 1;
      return;
  }
}

void TStreamKeywordWalk::End(int64_t Pos) {
  if (Decided()) return;
  switch (phase_) {
    case TPhase::Dictionary:
      Found = TFound::Unclosed;
      DictionaryEnd = Pos;
      return;
    case TPhase::Value:
    case TPhase::Word:
    case TPhase::ValueComment:
    case TPhase::ValueLess:
    case TPhase::Blanks:
    case TPhase::Comment:
      break;
  }
  // A word cut short, such as "strea", ends here too.
  NoStream();
}

void TStreamKeywordWalk::NoStream() {
  Found = TFound::NoStream;
  // The Word phase notes a position before the token is known to be the keyword.
  KeywordAt = -1;
}

}  // namespace pdfbase
