/*
 * Turns a stream's bytes into text lines. LoadFromStream recognises a byte-order mark, removes it,
 * decodes the rest to UTF-8 where the mark asks for it, and hands the result to SetText, which
 * replaces the lines held before.
 */
#include "app/shell/texts/AnyStringList.h"

#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

void AppendUtf8(std::string& Out, uint32_t C) {
  // Surrogates and values past the Unicode range have no valid UTF-8 form and become U+FFFD. As a
  // normal case, 0x20AC takes the three-byte branch and gives E2 82 AC.
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | C >> 6);
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | C >> 12);
    Out += char(0x80 | (C >> 6 & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | C >> 18);
    Out += char(0x80 | (C >> 12 & 0x3F));
    Out += char(0x80 | (C >> 6 & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

std::string FromUtf32(const std::string& Bytes, bool BigEndian) {
  std::string Out;
  for (size_t i = 0; i + 4 <= Bytes.size(); i += 4) {
    uint32_t C = 0;
    for (int k = 0; k < 4; ++k) {
      // Takes the most significant byte first in either order: little-endian 41 00 00 00 is read
      // from its end and gives 0x41.
      const uint32_t B = uint8_t(Bytes[i + (BigEndian ? k : 3 - k)]);
      C = C << 8 | B;
    }
    AppendUtf8(Out, C);
  }
  // One to three bytes left over at the end become a single U+FFFD.
  if (Bytes.size() % 4) AppendUtf8(Out, 0xFFFD);
  return Out;
}

}  // namespace

void TAnyStringList::LoadFromStream(platform::TStream& Stream) {
  Encoding = 0;
  std::string Bytes = Stream.ReadRemaining();
  // Gives -1 past the end, which equals no byte value, so short input simply fails the mark tests.
  auto At = [&](size_t i) -> int { return i < Bytes.size() ? uint8_t(Bytes[i]) : -1; };
  size_t Skip = 0;
  bool Utf32Le = false;
  if (At(0) == 0x00 && At(1) == 0x00 && At(2) == 0xFE && At(3) == 0xFF) {
    Encoding = 1;
    Skip = 4;
  } else if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF) {
    Encoding = 5;
    Skip = 3;
  } else if (At(0) == 0xFE && At(1) == 0xFF) {
    // With fewer than four bytes everything is skipped and the list ends up empty.
    if ((At(2) == 0x00 && At(3) == 0x00) || Bytes.size() < 4) {
      Encoding = 2;
      Skip = Bytes.size() < 4 ? Bytes.size() : 4;
    } else {
      Encoding = 3;
      Skip = 2;
    }
  } else if (At(0) == 0xFF && At(1) == 0xFE) {
    Encoding = 4;
    Skip = 2;
    // FF FE begins both little-endian marks; only the two zero bytes after it tell UTF-32 from
    // UTF-16.
    Utf32Le = At(2) == 0x00 && At(3) == 0x00;
    if (Utf32Le) Skip = 4;
  }
  Bytes.erase(0, Skip);
  switch (Encoding) {
    case 1:
      SetText(FromUtf32(Bytes, true));
      break;
    case 2:
    case 3:
      SetText(platform::Utf16BytesToUtf8(Bytes, true));
      break;
    case 4:
      SetText(Utf32Le ? FromUtf32(Bytes, false) : platform::Utf16BytesToUtf8(Bytes, false));
      break;
    default:
      SetText(Bytes);
  }
}

// "a\r\n\nb" gives "a", an empty line and "b". A break at the very end adds no empty line, and an
// empty text gives no lines.
void TAnyStringList::SetText(const std::string& Text) {
  Strings.clear();
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = Text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = Text.size();
    Strings.push_back(Text.substr(i, j - i));
    if (j < Text.size()) j += (Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n') ? 2 : 1;
    i = j;
  }
}

}  // namespace app
