/*
 * Converts numbers to PDF text, and bytes to hexadecimal digits and back. The functions keep no
 * state between calls. The "FEFF" that TextToUTF16HexStr puts in front is what makes HexStrToText
 * read groups of four digits instead of pairs.
 */
#include "objlib/cos/TextRoutines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace objlib {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Windows-1252's characters at 0x80..0x9F (0 where it has none).
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The position in the table gives the byte: 0x20AC is entry 0 and gives 0x80, 0x2022 is entry 21
// and gives 0x95.
char UnitToCp1252(uint16_t Unit) {
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) return static_cast<char>(Unit);
  for (int I = 0; I < 32; ++I)
    if (kCp1252High[I] == Unit && Unit != 0) return static_cast<char>(0x80 + I);
  return '?';
}

// Strips trailing zeros of a fraction and a trailing ".".
void TrimFraction(std::string& S) {
  // Without a point the zeros count: "100" must not become "1".
  if (S.find('.') == std::string::npos) return;
  while (!S.empty() && S.back() == '0') S.pop_back();
  if (!S.empty() && S.back() == '.') S.pop_back();
}

}  // namespace

std::string IntToStrSafe(int64_t Value) {
  // The longest value, the lowest int64_t, takes 20 characters. to_chars writes no terminator, so
  // R.ptr marks the end.
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return std::string(Buf, R.ptr);
}

std::string FloatToPDFStr(double Value) {
  if (!std::isfinite(Value)) return "0";
  // Catches negative zero too, and keeps zero away from the logarithm below.
  if (Value == 0) return "0";
  const double Mag = std::fabs(Value);
  char Buf[64];
  if (Mag < 0.00001 || Mag >= 1e15) {
    // One digit before the point and 14 after it make 15. 1e-6 comes out as "1.00000000000000e-06"
    // and is rebuilt as "1E-6".
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, 14);
    std::string S(Buf, R.ptr);
    const size_t E = S.find('e');
    std::string Mantissa = S.substr(0, E);
    TrimFraction(Mantissa);
    int Exponent = 0;
    // from_chars takes no leading "+", so it is stepped over.
    std::from_chars(S.data() + E + 1 + (S[E + 1] == '+' ? 1 : 0), S.data() + S.size(), Exponent);
    return Mantissa + "E" + std::to_string(Exponent);
  }
  // 15 significant digits: as many decimals as are left after the digits before the first one.
  const int Decimals = std::max(0, std::min(14 - static_cast<int>(std::floor(std::log10(Mag))), 30));
  // 72.5 has two digits before the point, so it gets 13 decimals and is trimmed back to "72.5".
  // The smallest magnitude here, 0.00001, needs 19 decimals, which Buf holds easily.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, Decimals);
  std::string S(Buf, R.ptr);
  TrimFraction(S);
  if (S == "-0") return "0";
  return S;
}

std::string BytesToHexStr(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  // The bytes must be unsigned: a negative char would index before the digit table.
  for (unsigned char C : Bytes) {
    Out.push_back(kHexDigits[C >> 4]);
    Out.push_back(kHexDigits[C & 15]);
  }
  return Out;
}

std::string TextToUTF16HexStr(std::string_view Text) {
  std::string Out = "FEFF";
  Out.reserve(4 + Text.size() * 4);
  for (unsigned char C : Text) {
    // "A" gives "FEFF0041".
    Out += "00";
    Out.push_back(kHexDigits[C >> 4]);
    Out.push_back(kHexDigits[C & 15]);
  }
  return Out;
}

std::string HexStrToText(std::string_view Digits) {
  std::string Out;
  const bool Unicode = Digits.size() >= 4 && (Digits[0] == 'F' || Digits[0] == 'f') &&
                       (Digits[1] == 'E' || Digits[1] == 'e') && (Digits[2] == 'F' || Digits[2] == 'f') &&
                       (Digits[3] == 'F' || Digits[3] == 'f');
  if (Unicode) {
    // A last group of fewer than four digits is dropped: "FEFF004100" gives "A".
    for (size_t I = 4; I + 4 <= Digits.size(); I += 4) {
      uint16_t Unit = 0;
      for (size_t K = 0; K < 4; ++K) Unit = static_cast<uint16_t>(Unit * 16 + std::max(0, HexValue(Digits[I + K])));
      if (Unit == 0xFEFF) continue;
      Out.push_back(UnitToCp1252(Unit));
    }
    return Out;
  }
  Out.reserve(Digits.size() / 2 + 1);
  for (size_t I = 0; I < Digits.size(); I += 2) {
    const int Hi = HexValue(Digits[I]);
    const int Lo = I + 1 < Digits.size() ? HexValue(Digits[I + 1]) : 0;
    // One bad character zeroes the whole byte, not just its half: "4G" gives 0, not 0x40.
    Out.push_back(Hi < 0 || Lo < 0 ? '\0' : static_cast<char>(Hi * 16 + Lo));
  }
  return Out;
}

}  // namespace objlib
