/*
 * Reads integers and Booleans from text, giving the caller's default instead of an error, and
 * trims blanks. A Boolean is tried as a word, then as an integer, then as a floating-point number.
 */
#include "app/shell/texts/TextConversions.h"

#include <cstdlib>

#include "platform/rtl/StrUtils.h"

namespace app {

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
    // The whole text must be used up: "1e" passes the character test, but strtod stops at the "e",
    // so Default is given.
    if (End && *End == '\0' && End != Text.c_str()) return D != 0;
  }
  return Default;
}

std::string Trim(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<unsigned char>(Text[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) <= ' ') --E;
  return Text.substr(B, E - B);
}

}  // namespace app
