#include "pdfbase/syntax/SectionStart.h"

#include <algorithm>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

constexpr std::string_view kStartXRef = "startxref";
// Writers put the keyword in the last few dozen bytes: the first look reads this many, and each
// further one back twice as many as the last, up to kLongestLook.
constexpr size_t kFirstLook = 1024;
constexpr size_t kLongestLook = 256 * 1024;
// Bytes after the keyword its number is looked for in (comments and blank lines included).
constexpr size_t kValueLook = 1024;
// Digits of the largest offset taken: more than any file holds, and no overflow.
constexpr size_t kMostDigits = 18;

bool KeywordAt(std::string_view Bytes, size_t At) {
  for (size_t K = 0; K < kStartXRef.size(); ++K) {
    const auto C = static_cast<uint8_t>(Bytes[At + K]);
    const auto Lower = static_cast<char>(C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C);
    if (Lower != kStartXRef[K]) return false;
  }
  return true;
}

// The last keyword in the data; -1 when none. Looks overlap by the keyword's length less one, so a
// keyword a look's edge cuts is found whole in the next one.
int64_t LastKeyword(int64_t Size, const TReadData& Read) {
  const auto Overlap = static_cast<int64_t>(kStartXRef.size()) - 1;
  size_t Look = kFirstLook;
  for (int64_t End = Size; End > 0;) {
    const int64_t Start = std::max<int64_t>(0, End - static_cast<int64_t>(Look));
    const std::string Bytes = Read(Start, static_cast<size_t>(End - Start));
    for (size_t I = Bytes.size() >= kStartXRef.size() ? Bytes.size() - kStartXRef.size() + 1 : 0; I-- > 0;)
      if ((Bytes[I] | 0x20) == 's' && KeywordAt(Bytes, I)) return Start + static_cast<int64_t>(I);
    if (Start == 0) break;
    End = Start + Overlap;
    Look = std::min(Look * 2, kLongestLook);
  }
  return -1;
}

}  // namespace

int64_t FindStartXRef(int64_t Size, const TReadData& Read) {
  const int64_t Keyword = LastKeyword(Size, Read);
  if (Keyword < 0) return 0;
  const std::string After = Read(Keyword + static_cast<int64_t>(kStartXRef.size()), kValueLook);
  size_t I = 0;
  for (;;) {
    while (I < After.size() && IsPDFWhite(static_cast<uint8_t>(After[I]))) ++I;
    if (I >= After.size() || After[I] != '%') break;
    while (I < After.size() && After[I] != '\r' && After[I] != '\n') ++I;
  }
  const size_t From = I;
  int64_t Value = 0;
  for (; I < After.size() && IsPDFDigit(static_cast<uint8_t>(After[I])); ++I) {
    if (I - From == kMostDigits) return 0;
    Value = Value * 10 + (After[I] - '0');
  }
  if (I == From) return 0;
  if (I < After.size() && IsPDFRegular(static_cast<uint8_t>(After[I]))) return 0;
  return Value;
}

}  // namespace pdfbase
