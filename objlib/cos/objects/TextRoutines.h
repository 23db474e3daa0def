// Numbers, colours, dates and string bytes as the object layer writes and reads them. Numbers use
// "." whatever the locale, without touching any process-wide state (nothing is locked); the 8-bit
// code page is Windows-1252. What the engine computes alike (number text, hexadecimal digits,
// Windows-1252) comes from pdfbase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace objlib {

// ---- numbers ----
std::string IntToStrSafe(int64_t Value);
// The decimal value of Text; 0 when Text is no integer.
int32_t StrToIntSafe(std::string_view Text);
// Plain decimals with at most 10 places, trailing zeros dropped (0.5, 72, 1.25, 0.000001); PDF has
// no exponent form.
std::string FloatToPDFStr(double Value);
// Fixed form with 4 decimals ("1.0000").
std::string FloatToStrFixed4(double Value);
// The general form with Precision significant digits (Format 0) or the fixed form with Digits
// decimals (Format 1).
std::string FloatToStrFDot(double Value, int Format, int Precision, int Digits);
// A byte given as hexadecimal digits, divided by 255, with 4 decimals; text that is not hexadecimal counts 0.
std::string HexColorByteToPDFStr(std::string_view Hex);
// "r g b", each byte / 255 with 4 decimals.
std::string RGBToPDFColorStr(uint8_t Red, uint8_t Green, uint8_t Blue);

// ---- texts and bytes ----
bool IsPDFWhiteSpace(int Code);
// From the 1-based position Start: white space (NUL, TAB, CR, LF, space) skipped, then everything up
// to the next NUL, TAB, CR or LF (a space does not end it).
std::string ExtractPDFToken(std::string_view Text, size_t Start);
// Every character a hexadecimal digit (an empty text is).
bool IsHexString(std::string_view Text);
// False, with Byte 0, when Text is not hexadecimal.
bool HexPairToByte(std::string_view Text, uint8_t& Byte);
// Pairs of hexadecimal digits to bytes; other characters are skipped, an odd last digit dropped.
std::string HexTextToBytes(std::string_view Text);
// Each byte as two upper-case hexadecimal digits.
std::string BytesToHexStr(std::string_view Bytes);
std::string TextToHexStr(std::string_view Text);
// "FEFF" followed by each byte as four upper-case digits (the byte taken as the UTF-16 unit 00xx).
std::string TextToUTF16HexStr(std::string_view Text);
// UTF-16 of hexadecimal digits: after "FEFF", four digits a unit (a further "FEFF" skipped, "."
// standing for itself); without "FEFF", each pair a Windows-1252 byte.
std::u16string HexToWideStr(std::string_view Digits);
// The bytes of a hexadecimal string's digits: text starting "FEFF" is UTF-16BE, given in Windows-1252
// ('?' where it has no character). Otherwise pairs of digits give bytes, a pair with a character that
// is no digit gives 0, and an odd last digit is completed with 0 ("486" is 48 60).
std::string HexStrToText(std::string_view Digits);
// Backslash escapes resolved: \n \r \t \b \f \( \) \\ and one to three octal digits (8 counts as a
// digit of value 8); a backslash before any other character stays with it.
std::string UnescapePDFString(std::string_view Text);
bool IsOctalString(std::string_view Text);
bool OctalToByte(std::string_view Text, uint8_t& Byte);
// A string object as written, "(...)" or "<...>": escapes resolved and the brackets dropped; a
// leading FE FF (or a first byte of 32 or less) marks UTF-16BE; digits starting "FEFF" are read as
// HexToWideStr; other bytes are Windows-1252.
std::u16string PDFStringToWideStr(std::string_view Text);
// The characters a string operand of a content stream must escape: "(", ")" and "\".
constexpr bool IsStringOperandSpecial(char32_t C) { return C == '(' || C == ')' || C == '\\'; }
// Windows-1252 bytes as the body of a string operand ("(" + result + ")"): those three escaped with a
// backslash, everything else as it is. Every text the model writes into a string operand goes
// through this or the wide form below.
std::string EscapeStringOperand(std::string_view Bytes);
// Wide text given in Windows-1252 ('?' where it has no character), then escaped as above.
std::string WideToStringOperand(const std::u16string& Text);
// Every occurrence of Find replaced, first to last.
std::string ReplaceAllText(std::string_view Text, std::string_view Find, std::string_view Replacement);

// ---- dates ----
struct TvnPDFDate {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool operator==(const TvnPDFDate&) const = default;
};
// "D:" and the year, then month, day, hour, minute and second with two digits each; no time zone.
std::string EncodePDFDate(const TvnPDFDate& Date);
// Reads the fields a "D:" text holds into Date; fields it lacks keep their value. Then a month or day
// of 0 or out of range becomes 1, an hour above 23 and a minute or second above 59 become 0 (hour
// 0 stays midnight). The time zone is not applied. False when there is no "D:".
bool DecodePDFDate(std::string_view Text, TvnPDFDate& Date);

}  // namespace objlib
