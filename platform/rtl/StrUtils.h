// Byte-string and UTF-16 helpers shared by the libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// UTF-16 to UTF-8 and back. Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& S);
std::u16string Utf8ToUtf16(const std::string& S);
// The well-formed UTF-8 character at P (N bytes left, N > 0): its length, its code point in Out;
// 0 for an overlong form, a surrogate, a value past U+10FFFF or a cut or broken sequence.
size_t DecodeUtf8Char(const unsigned char* P, size_t N, char32_t& Out);

// A file name is bytes, UTF-8 or not, and the engine takes names as wide text. FileNameToWide
// decodes the UTF-8 and gives each byte that is not part of a well-formed character as the lone
// surrogate U+DC80..U+DCFF, which no UTF-8 text decodes to; WideToFileName gives those bytes back,
// so every name makes the way there and back unchanged. WideToFileName answers false (and says why
// in Why, naming the text as UTF-8 shows it) for text no name's bytes give: a NUL, which ends a
// name at the system, an unpaired surrogate outside that range, or escaped bytes that together
// read as UTF-8 (they name the file of that text). Name is unchanged then.
std::u16string FileNameToWide(const std::string& Name);
bool WideToFileName(const std::u16string& Wide, std::string& Name, std::string* Why = nullptr);
// UTF-16 bytes in the given order as UTF-8; unpaired surrogates and an odd last byte become U+FFFD.
std::string Utf16BytesToUtf8(const std::string& Bytes, bool BigEndian);
// The byte order of UTF-16 text that carries no mark, told by its content: nearly every character of
// the texts a program keeps (names, numbers, Latin letters) has one zero byte, always on the same
// side, which 8-bit text never has. 0 not UTF-16, 1 little-endian, 2 big-endian.
int32_t Utf16OrderByContent(const std::string& Bytes);
// One code point (at most U+10FFFF) appended as UTF-8.
void AppendUtf8(std::string& Out, uint32_t CodePoint);

// ASCII case mapping of a byte string; other bytes unchanged.
std::string AsciiUpperCase(const std::string& S);
std::string AsciiLowerCase(const std::string& S);

// Ordinal comparison that ignores ASCII case; negative, zero or positive.
int32_t CompareTextAscii(const std::string& A, const std::string& B);
// Case-sensitive comparison in dictionary order: letters compare without case first, then a lower-
// case letter sorts before its upper-case form ("a" < "A" < "b"). Zero only for identical bytes.
int32_t CompareStrAscii(const std::string& A, const std::string& B);

// An integer in the run time's syntax: decimal with an optional sign, or hexadecimal after "$" or
// "0x"; leading blanks allowed, nothing after the digits; 32-bit range (hexadecimal up to FFFFFFFF,
// read as its two's complement). Value is unchanged when the answer is false.
bool TryStrToInt(const std::string& Text, int32_t& Value);

}  // namespace platform
