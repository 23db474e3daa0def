// PDF text strings: PDFDocEncoding bytes or UTF-16BE with a byte-order mark, to and from wide text;
// and the 8-bit code page in which wide text goes into PDF data where no PDF encoding is named.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace engine {

// The character of each PDFDocEncoding byte.
extern const std::array<char16_t, 256> PDFDocEncodingTable;

// The byte PDFDocEncodingTable maps to C (its own low byte when that fits, else the lowest such
// byte), or -1 when there is none.
int32_t PDFDocIndexOf(char16_t C);

// PDFDocEncoding bytes when every character has one (and the bytes do not begin like a UTF-16
// mark), else FE FF and UTF-16BE. The text is unwrapped from the length-prefixed form first.
void WideToPDFText(const std::u16string& W, std::string& Bytes);
// FE FF: UTF-16BE (checked, bad units become U+FFFD); FF FE: UTF-16LE copied as it is;
// anything else: PDFDocEncoding.
void PDFTextToWide(const std::string& B, std::u16string& W);
// Bytes below 127 as themselves, every other byte as U+FFFD.
void ASCIIToWide(const std::string& B, std::u16string& W);

// Windows-1252, the system code page of the original platform for 8-bit text in PDF data (passwords
// of the older security revisions, 8-bit font texts). Characters without a byte become "?", a
// surrogate pair one "?"; the five bytes the code page leaves unassigned map to U+0081 and friends.
void WideToCodePage1252(const std::u16string& W, std::string& Bytes);
void CodePage1252ToWide(const std::string& Bytes, std::u16string& W);

}  // namespace engine
