/*
 * Converts numbers, hex digits, string operands and dates between PDF text and program values.
 * Malformed input mostly yields zero, false or dropped characters instead of an exception, so
 * callers that must tell a bad value from a real zero need their own check. PDFStringToWideStr
 * ties the string routines together: it strips the delimiters, decodes hex or escapes into bytes,
 * then reads these as UTF-16 or Windows-1252. The routines share no changing state.
 */
#include "objlib/cos/objects/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/text/NumberText.h"
#include "pdfbase/text/PDFDate.h"
#include "pdfbase/text/Windows1252.h"

namespace objlib {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Returns -1 for a character that is not a hex digit, which callers use as the test for one.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Looks for the byte order mark FE FF still written as four hex digits, in either case.
bool StartsWithFEFF(std::string_view D) {
  if (D.size() < 4) return false;
  for (size_t I = 0; I < 4; ++I)
    if (std::toupper(static_cast<unsigned char>(D[I])) != "FEFF"[I]) return false;
  return true;
}

// The buffer fits the longest result: a double has up to 309 digits before the point, and callers
// ask for at most 18 decimals. Infinities and NaN become 0, as PDF has no way to write them.
std::string Fixed(double Value, int Decimals) {
  if (!std::isfinite(Value)) Value = 0;
  char Buf[400];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, Decimals);
  return R.ec == std::errc() ? std::string(Buf, R.ptr) : std::string("0");
}

// The number of the digits of Text, 0 when they do not form one.
uint16_t Field(std::string_view Text, size_t From, size_t Count) {
  int Value = 0;
  if (From + Count > Text.size()) return 0;
  // The digits must fill the whole field: "1x" gives 0, not 1.
  const auto R = std::from_chars(Text.data() + From, Text.data() + From + Count, Value);
  if (R.ec != std::errc() || R.ptr != Text.data() + From + Count || Value < 0) return 0;
  return static_cast<uint16_t>(Value);
}

}  // namespace

// ---- numbers ----

std::string IntToStrSafe(int64_t Value) {
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return std::string(Buf, R.ptr);
}

// Text that is not wholly a number, or does not fit 32 bits, gives 0: "12a" and "3000000000" both
// do.
int32_t StrToIntSafe(std::string_view Text) {
  int32_t Value = 0;
  const char* B = Text.data();
  const char* E = B + Text.size();
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  if (B != E && *B == '+') ++B;
  const auto R = std::from_chars(B, E, Value);
  return R.ec == std::errc() && R.ptr == E ? Value : 0;
}

std::string FloatToPDFStr(double Value) { return pdfbase::FormatPDFNumber(Value, 10); }

std::string FloatToStrFixed4(double Value) { return Fixed(Value, 4); }

// Format 1 uses Digits as the number of decimals; any other value uses Precision as the number of
// significant digits, which may give exponent notation for very large or small values. Both counts
// are clamped to what the buffers hold.
std::string FloatToStrFDot(double Value, int Format, int Precision, int Digits) {
  if (Format == 1) return Fixed(Value, std::clamp(Digits, 0, 18));
  if (!std::isfinite(Value)) return "0";
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, std::clamp(Precision, 1, 17));
  return std::string(Buf, R.ptr);
}

// Maps 0 to 255 onto 0 to 1: "80" is 128, and 128 / 255 gives "0.5020". Text that is not hex
// leaves the byte at 0 and gives "0.0000".
std::string HexColorByteToPDFStr(std::string_view Hex) {
  uint8_t B = 0;
  HexPairToByte(Hex, B);
  return Fixed(B / 255.0, 4);
}

std::string RGBToPDFColorStr(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return Fixed(Red / 255.0, 4) + " " + Fixed(Green / 255.0, 4) + " " + Fixed(Blue / 255.0, 4);
}

// ---- texts and bytes ----

bool IsPDFWhiteSpace(int Code) {
  return Code == 0 || Code == 9 || Code == 10 || Code == 12 || Code == 13 || Code == 32;
}

// Start counts from 1, and 0 is treated as 1. Leading spaces are skipped, but a space does not end
// the token: " /Name 12" followed by a line feed gives "/Name 12". A Start past the end gives
// empty text.
std::string ExtractPDFToken(std::string_view Text, size_t Start) {
  size_t I = Start < 1 ? 0 : Start - 1;
  auto Skip = [](char C) { return C == 0 || C == 9 || C == 13 || C == 10 || C == ' '; };
  while (I < Text.size() && Skip(Text[I])) ++I;
  size_t E = I;
  while (E < Text.size() && Text[E] != 0 && Text[E] != 9 && Text[E] != 13 && Text[E] != 10) ++E;
  return std::string(Text.substr(std::min(I, Text.size()), E - std::min(I, Text.size())));
}

bool IsHexString(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char C) { return HexValue(C) >= 0; });
}

// Takes any number of digits and keeps the low eight bits, so "1FF" gives 255. Empty text succeeds
// with 0.
bool HexPairToByte(std::string_view Text, uint8_t& Byte) {
  Byte = 0;
  if (!IsHexString(Text)) return false;
  unsigned V = 0;
  for (char C : Text) V = V * 16 + unsigned(HexValue(C));
  Byte = static_cast<uint8_t>(V);
  return true;
}

// Characters that are not hex digits are skipped, even between the two digits of a pair, and a
// last digit without a partner is dropped: "4 1 5" gives the single byte 0x41.
std::string HexTextToBytes(std::string_view Text) {
  std::string Out;
  int High = -1;
  for (char C : Text) {
    const int V = HexValue(C);
    if (V < 0) continue;
    if (High < 0) {
      High = V;
    } else {
      Out.push_back(static_cast<char>(High * 16 + V));
      High = -1;
    }
  }
  return Out;
}

std::string BytesToHexStr(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  // The unsigned type matters: a negative char would shift to a negative index into the digit
  // table.
  for (unsigned char C : Bytes) {
    Out.push_back(kHexDigits[C >> 4]);
    Out.push_back(kHexDigits[C & 15]);
  }
  return Out;
}

std::string TextToHexStr(std::string_view Text) { return BytesToHexStr(Text); }

// Each byte becomes one UTF-16 unit with a zero high byte, after the byte order mark: "A" gives
// "FEFF0041".
std::string TextToUTF16HexStr(std::string_view Text) {
  std::string Out = "FEFF";
  Out.reserve(4 + Text.size() * 4);
  for (unsigned char C : Text) {
    Out += "00";
    Out.push_back(kHexDigits[C >> 4]);
    Out.push_back(kHexDigits[C & 15]);
  }
  return Out;
}

// Without the mark, the digits are read as Windows-1252 bytes. With it, each four digits form one
// unit, so "FEFF00410042" gives "AB"; at most 999 characters after the mark are looked at.
std::u16string HexToWideStr(std::string_view Digits) {
  if (!StartsWithFEFF(Digits)) return pdfbase::Windows1252ToWide(HexTextToBytes(Digits));
  std::u16string Out;
  const std::string_view Rest = Digits.substr(4, 999);
  for (size_t I = 0; I < Rest.size();) {
    // A period stands for itself and takes one character, not four.
    if (Rest[I] == '.') {
      Out.push_back(u'.');
      ++I;
      continue;
    }
    // Fewer than four characters left cannot form a unit and are dropped.
    if (I + 4 > Rest.size()) break;
    unsigned Unit = 0;
    // A character that is not a hex digit counts as 0 here, so the units after it stay aligned.
    for (size_t K = 0; K < 4; ++K) Unit = Unit * 16 + unsigned(std::max(0, HexValue(Rest[I + K])));
    I += 4;
    if (Unit != 0xFEFF) Out.push_back(static_cast<char16_t>(Unit));
  }
  return Out;
}

// Marked text goes through UTF-16 and back to Windows-1252; unmarked digits are taken as bytes
// directly.
std::string HexStrToText(std::string_view Digits) {
  if (StartsWithFEFF(Digits)) return pdfbase::WideToWindows1252(HexToWideStr(Digits));
  std::string Out;
  Out.reserve(Digits.size() / 2 + 1);
  pdfbase::AppendHexBytes(Digits.data(), Digits.size(), Out);
  return Out;
}

bool IsOctalString(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '8'; });
}

bool OctalToByte(std::string_view Text, uint8_t& Byte) {
  Byte = 0;
  if (!IsOctalString(Text)) return false;
  unsigned V = 0;
  for (char C : Text) V = V * 8 + unsigned(C - '0');
  Byte = static_cast<uint8_t>(V);
  return true;
}

std::string UnescapePDFString(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // A backslash at the very end has nothing to escape and is kept as a plain character.
    if (Text[I] != '\\' || I + 1 >= Text.size()) {
      Out.push_back(Text[I]);
      continue;
    }
    const char C = Text[++I];
    switch (C) {
      case 'n':
        Out.push_back('\n');
        continue;
      case 'r':
        Out.push_back('\r');
        continue;
      case 't':
        Out.push_back('\t');
        continue;
      case 'b':
        Out.push_back('\b');
        continue;
      case 'f':
        Out.push_back('\f');
        continue;
      case '(':
      case ')':
      case '\\':
        Out.push_back(C);
        continue;
      default:
        break;
    }
    if (C >= '0' && C <= '8') {
      size_t N = 1;
      while (N < 3 && I + N < Text.size() && Text[I + N] >= '0' && Text[I + N] <= '8') ++N;
      uint8_t B = 0;
      OctalToByte(Text.substr(I, N), B);
      Out.push_back(static_cast<char>(B));
      I += N - 1;
      continue;
    }
    Out.push_back('\\');
    Out.push_back(C);
  }
  return Out;
}

// Text comes with its delimiters: "<" marks hex digits, "(" a literal, and anything else is
// unescaped whole. Fewer than two characters give empty text.
std::u16string PDFStringToWideStr(std::string_view Text) {
  if (Text.size() < 2) return std::u16string();
  std::string Bytes;
  const std::string_view Inner = Text.substr(1, Text.size() - 2);
  if (Text.front() == '<') {
    if (StartsWithFEFF(Inner)) return HexToWideStr(Inner);
    Bytes = HexTextToBytes(Inner);
  } else {
    Bytes = UnescapePDFString(Text.front() == '(' ? Inner : Text);
  }
  if (Bytes.empty()) return std::u16string();
  // A first byte up to 32 is taken as the high byte of a UTF-16 unit even without the mark, so the
  // bytes 00 41 read as "A".
  bool Unicode = static_cast<uint8_t>(Bytes[0]) <= 32;
  size_t I = 0;
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE && static_cast<uint8_t>(Bytes[1]) == 0xFF) {
    Unicode = true;
    I = 2;
  }
  if (!Unicode) return pdfbase::Windows1252ToWide(Bytes);
  std::u16string Out;
  while (I < Bytes.size()) {
    if (Bytes[I] == '.') {
      ++I;
      continue;
    }
    // A single byte left at the end is half a unit and is dropped.
    if (I + 1 >= Bytes.size()) break;
    Out.push_back(static_cast<char16_t>(static_cast<uint8_t>(Bytes[I]) << 8 | static_cast<uint8_t>(Bytes[I + 1])));
    I += 2;
  }
  return Out;
}

std::string EscapeStringOperand(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size() + Bytes.size() / 8);
  for (const char C : Bytes) {
    if (IsStringOperandSpecial(static_cast<unsigned char>(C))) Out += '\\';
    Out += C;
  }
  return Out;
}

std::string WideToStringOperand(const std::u16string& Text) {
  return EscapeStringOperand(pdfbase::WideToWindows1252(Text));
}

std::string ReplaceAllText(std::string_view Text, std::string_view Find, std::string_view Replacement) {
  // An empty Find would match at the same place forever, so the text is returned unchanged.
  if (Find.empty()) return std::string(Text);
  std::string Out;
  size_t From = 0;
  // The search goes on behind each match in the original text, so replacements are not searched
  // again: "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t At; (At = Text.find(Find, From)) != std::string_view::npos; From = At + Find.size()) {
    Out.append(Text.substr(From, At - From));
    Out.append(Replacement);
  }
  Out.append(Text.substr(From));
  return Out;
}

// ---- dates ----

std::string EncodePDFDate(const TvnPDFDate& D) {
  return pdfbase::PDFDateDigits(D.Year, D.Month, D.Day, D.Hour, D.Minute, D.Second);
}

// Returns false and leaves Date alone when "D:" is missing. Otherwise fields the text is too short
// for keep the value Date came in with, so the caller should fill it with defaults first.
bool DecodePDFDate(std::string_view Text, TvnPDFDate& Date) {
  if (Text.find("D:") == std::string_view::npos) return false;
  const std::string T = ReplaceAllText(Text, "D:", "");
  const size_t N = T.size();
  // The positions (1-based) of "+", "-" and "Z" combined bit by bit tell which fields follow.
  int Zone = 0;
  for (char C : {'+', '-', 'Z'}) {
    const size_t At = T.find(C);
    if (At != std::string::npos) Zone |= static_cast<int>(At + 1);
  }
  if (N >= 4) Date.Year = Field(T, 0, 4);
  if (N >= 6) Date.Month = Field(T, 4, 2);
  if (N >= 8) Date.Day = Field(T, 6, 2);
  if (N >= 10) Date.Hour = Field(T, 8, 2);
  // Zone 11 means the sign or Z follows the hour directly, as in "2024013112+01", so there are no
  // minutes to read.
  if (N >= 12 && Zone != 11) Date.Minute = Field(T, 10, 2);
  // Seconds need all 14 digits, with the text ending there or a zone mark in position 15:
  // "20240131120530Z" gives 30.
  if ((Zone == 0 && N == 14) || Zone == 15) Date.Second = Field(T, 12, 2);
  // Out-of-range values are replaced, not refused. The day is checked against 31 whatever the
  // month, so February 31 passes.
  if (Date.Month == 0 || Date.Month > 12) Date.Month = 1;
  if (Date.Day == 0 || Date.Day > 31) Date.Day = 1;
  if (Date.Hour > 23) Date.Hour = 0;
  if (Date.Minute > 59) Date.Minute = 0;
  if (Date.Second > 59) Date.Second = 0;
  return true;
}

}  // namespace objlib
