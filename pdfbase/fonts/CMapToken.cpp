/*
 * Turns one token into an unsigned 32-bit number, choosing hexadecimal or decimal by the angle
 * brackets, and writes Value only on success.
 */
#include "pdfbase/fonts/CMapToken.h"

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

bool ParseTokenValue(std::string_view Token, uint32_t& Value) {
  uint64_t v = 0;
  if (Token.size() >= 2 && Token.front() == '<' && Token.back() == '>') {
    int count = 0;
    for (char c : Token.substr(1, Token.size() - 2)) {
      if (IsPDFWhite(uint8_t(c))) continue;
      const int d = PDFHexValue(uint8_t(c));
      if (d < 0) return false;
      v = (v << 4) | uint64_t(d);
      // Tested after each digit, so v fits 32 bits before the next one is added and the 64-bit sum
      // cannot wrap.
      if (v > UINT32_MAX) return false;
      ++count;
    }
    if (count == 0) return false;
  } else {
    if (Token.empty()) return false;
    size_t i = Token[0] == '+' ? 1 : 0;
    if (i == Token.size()) return false;
    for (; i < Token.size(); ++i) {
      if (Token[i] < '0' || Token[i] > '9') return false;
      v = v * 10 + uint64_t(Token[i] - '0');
      if (v > UINT32_MAX) return false;
    }
  }
  Value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace pdfbase
