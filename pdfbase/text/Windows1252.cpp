/*
 * Converts between UTF-16 and Windows-1252 one unit at a time, with a table for 0x80 to 0x9F and
 * equal values elsewhere. A byte string turned wide and back is unchanged; the other way, units
 * outside the code page are lost.
 */
#include "pdfbase/text/Windows1252.h"

namespace pdfbase {

namespace {

// Bytes 0x80 to 0x9F; 0 marks the five that hold no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char UnitToWindows1252(char16_t Unit) {
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) return static_cast<char>(Unit);
  // Slot 1 holds 0, so unit 0x81 gives byte 0x81, while 0x20AC matches slot 0 and gives 0x80.
  for (int i = 0; i < 32; ++i)
    if ((kHigh[i] != 0 && kHigh[i] == Unit) || (kHigh[i] == 0 && Unit == 0x80 + i)) return static_cast<char>(0x80 + i);
  return '?';
}

char16_t Windows1252ToUnit(uint8_t Byte) {
  if (Byte < 0x80 || Byte >= 0xA0) return Byte;
  const char16_t U = kHigh[Byte - 0x80];
  return U != 0 ? U : Byte;
}

std::string WideToWindows1252(const std::u16string& Text) {
  std::string R;
  R.reserve(Text.size());
  for (char16_t C : Text) R.push_back(UnitToWindows1252(C));
  return R;
}

std::u16string Windows1252ToWide(const std::string& Text) {
  std::u16string R;
  R.reserve(Text.size());
  for (char C : Text) R.push_back(Windows1252ToUnit(static_cast<uint8_t>(C)));
  return R;
}

}  // namespace pdfbase
