/*
 * Turns text into integers and booleans without throwing: TryStrToInt does the strict parsing, and
 * the two Def functions build on it and give the caller's default for text they cannot read.
 */
#include "app/shell/core/TextConversions.h"

#include <cstdlib>

#include "platform/rtl/StrUtils.h"

namespace app {

// Leading spaces are skipped but trailing ones fail, so "12 " is refused. Value is written only on
// success.
bool TryStrToInt(const std::string& Text, int32_t& Value) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool Negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) Negative = Text[i++] == '-';
  bool Hex = false;
  if (i < Text.size() && Text[i] == '$') {
    Hex = true;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    Hex = true;
    i += 2;
  }
  if (i == Text.size()) return false;
  uint64_t V = 0;
  for (; i < Text.size(); ++i) {
    const char C = Text[i];
    int D;
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (Hex && C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else if (Hex && C >= 'A' && C <= 'F')
      D = C - 'A' + 10;
    else
      return false;
    V = V * (Hex ? 16 : 10) + uint64_t(D);
    // Checking after each digit keeps V far below the 64-bit limit, however long the text is.
    if (V > 0xFFFFFFFFull) return false;
  }
  if (Hex) {
    // Hex may use all 32 bits and wraps into the sign: "$FFFFFFFF" gives -1, while decimal
    // 4294967295 is refused below.
    const uint32_t U = uint32_t(V);
    Value = Negative ? -int32_t(U) : int32_t(U);
    return true;
  }
  if (Negative ? V > 0x80000000ull : V > 0x7FFFFFFFull) return false;
  Value = Negative ? int32_t(-int64_t(V)) : int32_t(V);
  return true;
}

int32_t StrToIntDef(const std::string& Text, int32_t Default) {
  int32_t V;
  return TryStrToInt(Text, V) ? V : Default;
}

bool StrToBoolDef(const std::string& Text, bool Default) {
  if (platform::CompareTextAscii(Text, "True") == 0) return true;
  if (platform::CompareTextAscii(Text, "False") == 0) return false;
  int32_t I;
  if (TryStrToInt(Text, I)) return I != 0;
  // A floating-point number counts too ("0.0" is false).
  if (!Text.empty() && Text.find_first_not_of("0123456789+-.eE ") == std::string::npos) {
    char* End = nullptr;
    const double D = strtod(Text.c_str(), &End);
    if (End && *End == '\0' && End != Text.c_str()) return D != 0;
  }
  return Default;
}

// Control characters count as blanks; the unsigned cast keeps UTF-8 bytes from 0x80 up from
// comparing as negative and being cut.
std::string Trim(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<unsigned char>(Text[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) <= ' ') --E;
  return Text.substr(B, E - B);
}

}  // namespace app
