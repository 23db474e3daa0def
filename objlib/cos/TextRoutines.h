// Number and hexadecimal text as the object layer writes and reads it: "." as the decimal separator
// whatever the locale, without touching any process-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace objlib {

std::string IntToStrSafe(int64_t Value);
// Up to 15 significant digits without trailing zeros (0.5, 72, 1.25); magnitudes below 0.00001 or
// with more than 15 integer digits in exponent form (1E-6).
std::string FloatToPDFStr(double Value);
// Each byte as two upper-case hexadecimal digits.
std::string BytesToHexStr(std::string_view Bytes);
// "FEFF" followed by each byte as four upper-case digits (the byte taken as the UTF-16 unit 00xx).
std::string TextToUTF16HexStr(std::string_view Text);
// The bytes of a hexadecimal string's digits: text starting "FEFF" is UTF-16BE, given in the 8-bit
// code page (Windows-1252; '?' where it has no character). Otherwise pairs of digits give bytes,
// characters that are no digits give 0, and an odd last digit is completed with 0 ("486" is 48 60).
std::string HexStrToText(std::string_view Digits);

}  // namespace objlib
