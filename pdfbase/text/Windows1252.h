// Windows-1252, the 8-bit code page PDF texts pass through where the design says "system code page"
// (passwords of revisions 2 to 4, texts of the object layer).
#pragma once

#include <cstdint>
#include <string>

namespace pdfbase {

// The byte of a UTF-16 unit; '?' for a unit the code page does not hold.
char UnitToWindows1252(char16_t Unit);
// The UTF-16 unit of a byte; the five bytes without a character keep their own value.
char16_t Windows1252ToUnit(uint8_t Byte);
std::string WideToWindows1252(const std::u16string& Text);
std::u16string Windows1252ToWide(const std::string& Text);

}  // namespace pdfbase
