/*
 * Walks PDF dictionary text byte by byte and reports where each top-level entry starts and ends,
 * then offers small readers for the references, numbers and names found in such values. Feed
 * passes over runs of string, comment and token bytes and hands the rest to Byte, which tracks
 * nesting; Token decides between key and value, and Finish reports an entry. All state lives in
 * the scan object, so text may arrive in blocks cut anywhere, provided they are fed in order with
 * matching positions. The free functions keep no state and work on text held whole.
 */
#include "pdfbase/syntax/DictionaryEntries.h"

#include <algorithm>
#include <limits>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

void TDictionaryEntryScan::Feed(const char* Bytes, size_t Count, int64_t At) {
  // Strings, comments and the bytes of names and words go by in runs: most of a dictionary's bytes
  // are theirs.
  size_t i = 0;
  while (i < Count && !Closed) {
    if (const size_t Run = skip_.TakeRun(Bytes + i, Count - i); Run > 0) {
      i += Run;
      continue;
    }
    if (mode_ != TMode::Normal) {
      size_t j = i;
      while (j < Count && IsPDFRegular(static_cast<uint8_t>(Bytes[j]))) ++j;
      // Key stops growing at 128 bytes, one past kLongestKey, so a cut name is longer than any
      // name within the limit.
      if (mode_ == TMode::Name && keyOpen_ && entry_.Key.size() <= kLongestKey)
        entry_.Key.append(Bytes + i, std::min(j - i, kLongestKey + 1 - entry_.Key.size()));
      i = j;
      // The token may go on in the next block, so mode_ and keyOpen_ stay as they are.
      if (i == Count) break;
    }
    Byte(static_cast<uint8_t>(Bytes[i]), At + static_cast<int64_t>(i));
    ++i;
  }
}

void TDictionaryEntryScan::Byte(uint8_t C, int64_t P) {
  if (skip_.Take(C)) return;
  switch (mode_) {
    case TMode::Name:
    case TMode::Word:
      if (IsPDFRegular(C)) {
        if (mode_ == TMode::Name && keyOpen_ && entry_.Key.size() <= kLongestKey) entry_.Key.push_back(char(C));
        return;
      }
      keyOpen_ = false;
      mode_ = TMode::Normal;
      break;  // the byte that ended the token starts the next one
    case TMode::Normal:
      break;
  }
  // A "<" is settled only by the byte after it, which may come in a later Feed: "<<" opens a
  // dictionary, "<>" is an empty string, and anything else is inside a hexadecimal string.
  if (lt_) {
    lt_ = false;
    if (C == '<') {
      ++depth_;
      return;
    }
    if (C != '>') skip_.OpenHex();
    return;
  }
  if (gt_) {
    gt_ = false;
    if (C == '>') {
      // P is the second ">", so the last value ends at P - 1, where the first one stands.
      if (--depth_ == 0) Finish(P - 1);
      if (depth_ <= 0) {
        Closed = true;
        End = P + 1;
      }
      return;
    }
  }
  if (IsPDFWhite(C)) return;
  // This runs before the switch changes depth_ or arrays_, so the "[" or "<" that opens a nested
  // value still counts as that value's start.
  if (depth_ == 1 && arrays_ == 0 && C != '>' && C != ']' && C != '%') Token(C == '/', P);
  switch (C) {
    case '(':
      skip_.OpenLiteral();
      return;
    case '%':
      skip_.OpenComment();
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
      // A stray "]" must not take the count below zero, or the arrays_ == 0 test would fail for
      // the entries after it.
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
  // In "/Type /Page /Count 3", /Page comes before any value has started and so is the value of
  // /Type; /Count comes after one and opens a new entry.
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
  // A key with no value before the closing ">>" is dropped unreported.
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

namespace {

// A run of digits at At: its value (up to 2^40, larger runs give more), and At moved past it; false
// when there is none.
bool DigitRun(std::string_view Text, size_t& At, int64_t& Value) {
  const size_t From = At;
  Value = 0;
  while (At < Text.size() && IsPDFDigit(static_cast<uint8_t>(Text[At]))) {
    // The cap is sticky and keeps the multiplication from overflowing however long the run is,
    // while At still passes every digit.
    Value = std::min<int64_t>(Value * 10 + (Text[At] - '0'), (int64_t(1) << 40) + 1);
    ++At;
  }
  return At > From;
}

bool EndsToken(std::string_view Text, size_t At) {
  return At >= Text.size() || IsPDFWhite(static_cast<uint8_t>(Text[At])) ||
         IsPDFDelimiter(static_cast<uint8_t>(Text[At]));
}

}  // namespace

size_t SkipBlanks(std::string_view Text, size_t At) {
  while (At < Text.size()) {
    if (Text[At] == '%') {
      while (At < Text.size() && Text[At] != '\r' && Text[At] != '\n') ++At;
    } else if (IsPDFWhite(static_cast<uint8_t>(Text[At]))) {
      ++At;
    } else {
      break;
    }
  }
  return At;
}

bool ReadReference(std::string_view Value, int32_t& Number, int32_t& Generation) {
  size_t At = SkipBlanks(Value, 0);
  int64_t N = 0, G = 0;
  if (!DigitRun(Value, At, N) || !EndsToken(Value, At)) return false;
  At = SkipBlanks(Value, At);
  if (!DigitRun(Value, At, G) || !EndsToken(Value, At)) return false;
  At = SkipBlanks(Value, At);
  if (At >= Value.size() || Value[At] != 'R' || !EndsToken(Value, At + 1)) return false;
  // DigitRun's cap lies above the 32-bit range, so an overlong number is still caught here; the
  // outputs are written only on success.
  if (N > std::numeric_limits<int32_t>::max() || G > std::numeric_limits<int32_t>::max()) return false;
  Number = static_cast<int32_t>(N);
  Generation = static_cast<int32_t>(G);
  return true;
}

bool ReadWholeNumber(std::string_view Value, int64_t& Number) {
  int32_t N = 0, G = 0;
  // Without this test "12 0 R" would read as the number 12.
  if (ReadReference(Value, N, G)) return false;
  size_t At = SkipBlanks(Value, 0);
  if (At < Value.size() && Value[At] == '+') ++At;
  int64_t Whole = 0;
  const bool HasWhole = DigitRun(Value, At, Whole);
  bool RoundUp = false;
  if (At < Value.size() && Value[At] == '.') {
    ++At;
    // The first fraction digit alone decides: "2.49" gives 2, "2.5" gives 3 and ".5" gives 1.
    RoundUp = At < Value.size() && Value[At] >= '5' && Value[At] <= '9';
    int64_t Fraction = 0;
    if (!DigitRun(Value, At, Fraction) && !HasWhole) return false;
  } else if (!HasWhole) {
    return false;
  }
  if (!EndsToken(Value, At) || Whole > (int64_t(1) << 40)) return false;
  Number = Whole + (RoundUp ? 1 : 0);
  return true;
}

std::string NameFromWritten(std::string_view Written) {
  std::string Name;
  Name.reserve(Written.size());
  for (size_t i = 0; i < Written.size(); ++i) {
    const uint8_t C = static_cast<uint8_t>(Written[i]);
    // "A#42" becomes "AB"; a decoded byte is not read again, so "#2341" gives "#41".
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
