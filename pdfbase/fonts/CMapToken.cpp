#include "pdfbase/fonts/CMapToken.h"

namespace pdfbase {

namespace {

// The white-space bytes of PDF and PostScript.
bool IsWhite(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseTokenValue(std::string_view Token, uint32_t& Value) {
  uint64_t v = 0;
  if (Token.size() >= 2 && Token.front() == '<' && Token.back() == '>') {
    int count = 0;
    for (char c : Token.substr(1, Token.size() - 2)) {
      if (IsWhite(c)) continue;
      const int d = HexDigit(c);
      if (d < 0) return false;
      v = (v << 4) | uint64_t(d);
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
