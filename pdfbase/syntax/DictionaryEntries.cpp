#include "pdfbase/syntax/DictionaryEntries.h"

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

void TDictionaryEntryScan::Feed(const char* Bytes, size_t Count, int64_t At) {
  for (size_t i = 0; i < Count && !Closed; ++i) Byte(static_cast<uint8_t>(Bytes[i]), At + static_cast<int64_t>(i));
}

void TDictionaryEntryScan::Byte(uint8_t C, int64_t P) {
  switch (mode_) {
    case TMode::Literal:
      if (escape_) {
        escape_ = false;
      } else if (C == '\\') {
        escape_ = true;
      } else if (C == '(') {
        ++nest_;
      } else if (C == ')' && --nest_ == 0) {
        mode_ = TMode::Normal;
      }
      return;
    case TMode::Hex:
      if (C == '>') mode_ = TMode::Normal;
      return;
    case TMode::Comment:
      if (C == '\r' || C == '\n') mode_ = TMode::Normal;
      return;
    case TMode::Name:
    case TMode::Word:
      if (!IsPDFWhite(C) && !IsPDFDelimiter(C)) {
        if (mode_ == TMode::Name && keyOpen_ && entry_.Key.size() <= kLongestKey) entry_.Key.push_back(char(C));
        return;
      }
      keyOpen_ = false;
      mode_ = TMode::Normal;
      break;  // the byte that ended the token starts the next one
    case TMode::Normal:
      break;
  }
  if (lt_) {
    lt_ = false;
    if (C == '<') {
      ++depth_;
      return;
    }
    mode_ = TMode::Hex;
    if (C == '>') mode_ = TMode::Normal;
    return;
  }
  if (gt_) {
    gt_ = false;
    if (C == '>') {
      if (--depth_ == 0) Finish(P - 1);
      if (depth_ <= 0) {
        Closed = true;
        End = P + 1;
      }
      return;
    }
  }
  if (IsPDFWhite(C)) return;
  if (depth_ == 1 && arrays_ == 0 && C != '>' && C != ']' && C != '%') Token(C == '/', P);
  switch (C) {
    case '(':
      mode_ = TMode::Literal;
      nest_ = 1;
      return;
    case '%':
      mode_ = TMode::Comment;
      return;
    case '<':
      lt_ = true;
      return;
    case '>':
      gt_ = true;
      return;
    case '[':
      ++arrays_;
      return;
    case ']':
      if (arrays_ > 0) --arrays_;
      return;
    case '/':
      mode_ = TMode::Name;
      return;
    default:
      mode_ = TMode::Word;
      return;
  }
}

// A token starts at the dictionary's own level.
void TDictionaryEntryScan::Token(bool IsName, int64_t P) {
  if (IsName && (!inEntry_ || valueStarted_)) {
    Finish(P);
    inEntry_ = true;
    keyOpen_ = true;
    valueStarted_ = false;
    entry_ = TEntry();
    entry_.KeyStart = P;
    return;
  }
  if (inEntry_) valueStarted_ = true;
}

void TDictionaryEntryScan::Finish(int64_t EntryEnd) {
  if (inEntry_ && valueStarted_ && OnEntry) {
    entry_.ValueEnd = EntryEnd;
    OnEntry(entry_);
  }
  inEntry_ = false;
}

size_t BalancedDictionaryLength(std::string_view Text) {
  TDictionaryEntryScan Scan;
  Scan.Feed(Text.data(), Text.size(), 0);
  return Scan.Closed ? static_cast<size_t>(Scan.End) : 0;
}

std::string NameFromWritten(std::string_view Written) {
  std::string Name;
  Name.reserve(Written.size());
  for (size_t i = 0; i < Written.size(); ++i) {
    const uint8_t C = static_cast<uint8_t>(Written[i]);
    if (C == '#' && i + 2 < Written.size()) {
      const int H = PDFHexValue(static_cast<uint8_t>(Written[i + 1]));
      const int L = PDFHexValue(static_cast<uint8_t>(Written[i + 2]));
      if (H >= 0 && L >= 0) {
        Name.push_back(static_cast<char>(H * 16 + L));
        i += 2;
        continue;
      }
    }
    Name.push_back(static_cast<char>(C));
  }
  return Name;
}

}  // namespace pdfbase
