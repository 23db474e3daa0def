#include "pdfbase/codecs/AsciiHex.h"

#include <algorithm>
#include <cstdint>

namespace pdfbase {

namespace {

// The value of a hex digit, -1 for any other byte.
constexpr int HexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

// Hex digits of Text[0, N) to bytes: every ASCII letter and digit counts, all else is dropped; a
// letter beyond F stands for a digit that gives the byte 0 in its pair; an odd count is completed
// with "0". Returns the offset of the first letter beyond F, or N when there is none.
size_t AppendHexBytes(const char* Text, size_t N, std::string& Out) {
  size_t FirstBad = N;
  int High = -2;  // -2: no pending digit; -1: a pending letter beyond F
  for (size_t I = 0; I < N; ++I) {
    uint8_t Ch = static_cast<uint8_t>(Text[I]);
    if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<uint8_t>(Ch - 32);
    if (!(Ch >= '0' && Ch <= '9') && !(Ch >= 'A' && Ch <= 'Z')) continue;
    const int V = HexValue(Ch);
    if (V < 0 && FirstBad == N) FirstBad = I;
    if (High == -2) {
      High = V;
      continue;
    }
    Out += (High < 0 || V < 0) ? '\0' : static_cast<char>(High * 16 + V);
    High = -2;
  }
  if (High != -2) Out += High < 0 ? '\0' : static_cast<char>(High * 16);
  return FirstBad;
}

void AppendHexBytesToEnd(const char* Text, size_t N, std::string& Out) {
  int High = -1;
  for (size_t I = 0; I < N; ++I) {
    const auto Ch = static_cast<uint8_t>(Text[I]);
    if (Ch == 0 || Ch == 9 || Ch == 10 || Ch == 12 || Ch == 13 || Ch == 32) continue;
    if (Ch == '>') {
      if (High >= 0) Out += static_cast<char>(High * 16);
      return;
    }
    const int V = std::max(0, HexValue(Ch));
    if (High < 0) {
      High = V;
      continue;
    }
    Out += static_cast<char>(High * 16 + V);
    High = -1;
  }
  // The end of the data counts as one more digit 0.
  Out += static_cast<char>(High >= 0 ? High * 16 : 0);
}

}  // namespace pdfbase
