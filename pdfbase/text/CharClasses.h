// The character classes of the file format's syntax (white space, delimiters, digits, hex digits),
// one definition for the engine's readers of objects, cross-reference sections and font programs,
// pdfbase's readers of content and CMap tokens, and the object layer's CMap reader.
#pragma once

#include <cstdint>

namespace pdfbase {

constexpr bool IsPDFWhite(uint8_t C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

constexpr bool IsPDFDelimiter(uint8_t C) {
  switch (C) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

namespace char_classes {
struct TRegularTable {
  bool Regular[256] = {};
  constexpr TRegularTable() {
    for (int C = 0; C < 256; ++C)
      Regular[C] = !IsPDFWhite(static_cast<uint8_t>(C)) && !IsPDFDelimiter(static_cast<uint8_t>(C));
  }
};
inline constexpr TRegularTable kRegular{};
}  // namespace char_classes

// Neither white space nor a delimiter: a byte of a name, number or keyword. A look-up, as readers
// that go through megabytes of a damaged file's dictionaries test every byte.
constexpr bool IsPDFRegular(uint8_t C) { return char_classes::kRegular.Regular[C]; }

constexpr bool IsPDFDigit(uint8_t C) { return C >= '0' && C <= '9'; }

// The value of a hex digit, -1 for any other byte.
constexpr int PDFHexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace pdfbase
