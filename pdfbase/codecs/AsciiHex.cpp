#include "pdfbase/codecs/AsciiHex.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pdfbase {

namespace {

// The value of a hex digit, -1 for any other byte.
constexpr int HexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// One character of digits read by THexRules::LettersCount: true when it completes a byte. High is
// the pending digit (-2 none, -1 a letter beyond F); Bad is set for a letter beyond F.
inline bool LetterDigit(uint8_t Ch, int& High, uint8_t& Byte, bool& Bad) {
  if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<uint8_t>(Ch - 32);
  if (!(Ch >= '0' && Ch <= '9') && !(Ch >= 'A' && Ch <= 'Z')) return false;
  const int V = HexValue(Ch);
  Bad = V < 0;
  if (High == -2) {
    High = V;
    return false;
  }
  Byte = (High < 0 || V < 0) ? 0 : static_cast<uint8_t>(High * 16 + V);
  High = -2;
  return true;
}

// One character read by THexRules::ToEnd: 1 when it completes a byte, -1 at the ">" that ends the
// data, 0 otherwise. High is the pending digit (-1 none).
inline int DigitToEnd(uint8_t Ch, int& High, uint8_t& Byte) {
  if (Ch == 0 || Ch == 9 || Ch == 10 || Ch == 12 || Ch == 13 || Ch == 32) return 0;
  if (Ch == '>') return -1;
  const int V = std::max(0, HexValue(Ch));
  if (High < 0) {
    High = V;
    return 0;
  }
  Byte = static_cast<uint8_t>(High * 16 + V);
  High = -1;
  return 1;
}

}  // namespace

size_t AppendHexBytes(const char* Text, size_t N, std::string& Out) {
  size_t FirstBad = N;
  int High = -2;
  for (size_t I = 0; I < N; ++I) {
    uint8_t Byte = 0;
    bool Bad = false;
    if (LetterDigit(static_cast<uint8_t>(Text[I]), High, Byte, Bad)) Out += static_cast<char>(Byte);
    if (Bad && FirstBad == N) FirstBad = I;
  }
  if (High != -2) Out += High < 0 ? '\0' : static_cast<char>(High * 16);
  return FirstBad;
}

void AppendHexBytesToEnd(const char* Text, size_t N, std::string& Out) {
  int High = -1;
  for (size_t I = 0; I < N; ++I) {
    uint8_t Byte = 0;
    const int Made = DigitToEnd(static_cast<uint8_t>(Text[I]), High, Byte);
    if (Made > 0) Out += static_cast<char>(Byte);
    if (Made < 0) {
      if (High >= 0) Out += static_cast<char>(High * 16);
      return;
    }
  }
  // The end of the data counts as one more digit 0.
  Out += static_cast<char>(High >= 0 ? High * 16 : 0);
}

THexReader::THexReader(TByteSource Source, THexRules Rules, size_t Limit)
    : in_(std::move(Source), size_t(64) << 10),
      rules_(Rules),
      limit_(Limit),
      high_(Rules == THexRules::LettersCount ? -2 : -1) {}

bool THexReader::NextByte(uint8_t& Byte) {
  if (ended_) return false;
  const uint8_t* Text = nullptr;
  for (size_t N; (N = in_.Peek(Text)) > 0;) {
    for (size_t I = 0; I < N; ++I) {
      if (rules_ == THexRules::LettersCount) {
        bool Bad = false;
        const bool Made = LetterDigit(Text[I], high_, Byte, Bad);
        if (Bad && firstBad_ < 0) firstBad_ = in_.Offset() + int64_t(I);
        if (!Made) continue;
      } else {
        const int Made = DigitToEnd(Text[I], high_, Byte);
        if (Made == 0) continue;
        if (Made < 0) {
          in_.Skip(I + 1);
          ended_ = true;
          if (high_ < 0) return false;
          Byte = static_cast<uint8_t>(high_ * 16);
          return true;
        }
      }
      in_.Skip(I + 1);
      return true;
    }
    in_.Skip(N);
  }
  // The end of the input: a pending digit is completed with 0 (and ToEnd data gains a 0 byte).
  ended_ = true;
  if (rules_ == THexRules::LettersCount) {
    if (high_ == -2) return false;
    Byte = high_ < 0 ? 0 : static_cast<uint8_t>(high_ * 16);
    return true;
  }
  Byte = static_cast<uint8_t>(high_ >= 0 ? high_ * 16 : 0);
  return true;
}

size_t THexReader::Read(uint8_t* Buffer, size_t Count) {
  size_t Out = 0;
  uint8_t Byte = 0;
  while (Out < Count && !atLimit_) {
    if (!NextByte(Byte)) break;
    if (produced_ >= limit_) {
      atLimit_ = true;
      break;
    }
    Buffer[Out++] = Byte;
    ++produced_;
  }
  return Out;
}

}  // namespace pdfbase
