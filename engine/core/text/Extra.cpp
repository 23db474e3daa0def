// The engine's small routines: byte strings, numbers, dates, page ranges, random names, files by
// wide path, insertion into streams and the 128-bit remainder.
#include "engine/core/text/Extra.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/text/NumberText.h"
#include "pdfbase/text/PDFDate.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win32/files/FileApi.h"
#include "platform/win32/locale/TimeZoneApi.h"
#include "platform/win32/process/ComApi.h"

namespace engine {

namespace w32 = platform::win32;

// ================================================================================ byte strings

int32_t TextPos(const std::string& Needle, const std::string& Haystack) {
  // Positions count from 1 and 0 means not found. Without this line an empty needle would be found
  // at the start and give 1.
  if (Needle.empty()) return 0;
  size_t p = Haystack.find(Needle);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

std::string TextTrim(const std::string& S) {
  // Every byte below 33 counts as blank, control characters and NUL included. The unsigned casts
  // matter: where char is signed, UTF-8 bytes from 80 up would compare as negative and be trimmed
  // away.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) < 33) --e;
  return S.substr(b, e - b);
}

std::string TextCopy(const std::string& S, int32_t Index, int32_t Count) {
  // An Index below 1 is moved to 1 without shortening Count, so TextCopy("abc", -1, 2) gives "ab".
  if (Index < 1) Index = 1;
  const int64_t start = static_cast<int64_t>(Index) - 1;
  const int64_t size = static_cast<int64_t>(S.size());
  if (Count <= 0 || start >= size) return std::string();
  // The count is cut to what is left after start, in 64 bits, so a Count of the largest int32 is a
  // valid way to ask for the rest.
  return S.substr(static_cast<size_t>(start), static_cast<size_t>(std::min<int64_t>(Count, size - start)));
}

bool TextStartsWith(const std::string& S, const std::string& Affix) {
  return Affix.size() <= S.size() && S.compare(0, Affix.size(), Affix) == 0;
}

bool TextEndsWith(const std::string& S, const std::string& Affix) {
  // The length test must come first: the subtraction is unsigned and would wrap for an Affix
  // longer than S.
  return Affix.size() <= S.size() && S.compare(S.size() - Affix.size(), Affix.size(), Affix) == 0;
}

namespace {

// The integer syntax of the platform's conversions: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, nothing after. Decimal values must fit [Lo, Hi]; hexadecimal
// ones may use every bit of the type (HexBits) and are taken as two's complement.
bool ParseInteger(const std::string& S, int64_t Lo, int64_t Hi, int HexBits, int64_t& Out) {
  size_t i = 0, n = S.size();
  while (i < n && (S[i] == ' ' || S[i] == '\t')) ++i;
  // The sign is only noted here; the loop gathers an unsigned magnitude and the sign is applied at
  // the end, so the lowest value of the type can be read although its magnitude exceeds Hi.
  bool negative = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  bool hex = false;
  if (i < n && S[i] == '$') hex = true, ++i;
  // Empty text, blanks alone, a bare sign and a bare "$" end here as invalid.
  if (i >= n) return false;
  uint64_t v = 0;
  const uint64_t hexMax = HexBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << HexBits) - 1;
  for (; i < n; ++i) {
    const char c = S[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (hex) {
      // Refuses a digit that would push bits out of the type. With 32 bits the limit is 0FFFFFFF
      // before the shift, so eight significant digits fit, a ninth fails, and leading zeros cost
      // nothing.
      if (v > (hexMax >> 4)) return false;
      v = (v << 4) | d;
    } else {
      // Tests v * 10 + d against the 64-bit maximum before computing it, since unsigned overflow
      // would wrap silently into an acceptable number.
      if (v > (~uint64_t(0) - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  int64_t r;
  // In 32 bits "$FFFFFFFF" becomes -1 through the int32_t cast, which also extends the sign into
  // the 64-bit result.
  if (hex) {
    // Every bit pattern of the type is a valid hexadecimal value.
    if (HexBits >= 64)
      r = static_cast<int64_t>(v);
    else
      r = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    if (negative) r = static_cast<int64_t>(0 - static_cast<uint64_t>(r));
    // Negation can leave the 32-bit range: "-$80000000" gives 2147483648, which this cast wraps
    // back to -2147483648, so the callers' narrowing to int32_t loses nothing.
    if (HexBits < 64) r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
  } else if (negative) {
    // The magnitude may be one more than Hi: for 32 bits "-2147483648" passes and "-2147483649"
    // fails. Both the limit and the negation are done unsigned, as negating the lowest int64_t
    // would overflow.
    if (v > static_cast<uint64_t>(Hi) + 1 || v > 0 - static_cast<uint64_t>(Lo)) return false;
    r = static_cast<int64_t>(0 - v);
  } else {
    if (v > static_cast<uint64_t>(Hi)) return false;
    r = static_cast<int64_t>(v);
  }
  if (!hex && (r < Lo || r > Hi)) return false;
  Out = r;
  return true;
}

}  // namespace

int32_t TextToInt(const std::string& S) {
  int64_t v;
  if (!ParseInteger(S, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32, v))
    throw platform::EConvertError("'" + S + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

int32_t TextToIntDef(const std::string& S, int32_t Default) {
  int64_t v;
  if (!ParseInteger(S, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32, v)) return Default;
  return static_cast<int32_t>(v);
}

int64_t TextToInt64Def(const std::string& S, int64_t Default) {
  int64_t v;
  if (!ParseInteger(S, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 64, v)) return Default;
  return v;
}

std::string IntToText(int64_t Value) { return std::to_string(Value); }

namespace {
std::string HexDigits(uint64_t v, int32_t Digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Sixteen places hold all the digits of a 64-bit value. They are produced lowest first and read
  // back in reverse, and the do loop gives zero its one digit.
  char buf[16];
  int n = 0;
  do {
    buf[n++] = kHex[v & 15];
    v >>= 4;
  } while (v != 0);
  // The width is the caller's; keep a sane bound on it all the same.
  Digits = std::clamp(Digits, 0, 256);
  std::string s;
  // Digits is a least width and never cuts: 1A with 4 gives "001A", and with 1 it still gives
  // "1A".
  if (Digits > n) s.assign(static_cast<size_t>(Digits - n), '0');
  while (n > 0) s += buf[--n];
  return s;
}
}  // namespace

// Going through uint32_t stops the sign from being extended: -1 gives "FFFFFFFF" here and sixteen
// F's in the 64-bit overload.
std::string IntToHexText(int32_t Value, int32_t Digits) { return HexDigits(static_cast<uint32_t>(Value), Digits); }

std::string IntToHexText(int64_t Value, int32_t Digits) { return HexDigits(static_cast<uint64_t>(Value), Digits); }

std::string TextUpperCase(const std::string& S) { return platform::AsciiUpperCase(S); }

std::string TextReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                        uint8_t Flags) {
  // An empty pattern would match at every position without moving on, so the text is returned
  // unchanged.
  if (OldPattern.empty()) return S;
  const bool ignoreCase = (Flags & rfIgnoreCase) != 0;
  const std::string hay = ignoreCase ? platform::AsciiUpperCase(S) : std::string();
  const std::string pat = ignoreCase ? platform::AsciiUpperCase(OldPattern) : OldPattern;
  // Matches are looked up in the upper-cased copy but the output is cut from S, so unmatched text
  // keeps its case. This needs both strings to have the same byte positions, which an ASCII case
  // change preserves.
  const std::string& search = ignoreCase ? hay : S;
  std::string out;
  size_t from = 0;
  while (true) {
    size_t p = search.find(pat, from);
    if (p == std::string::npos) break;
    out.append(S, from, p - from);
    out += NewPattern;
    // The search resumes in the source after the match and never looks at inserted text, so
    // replacing "a" by "aa" ends.
    from = p + pat.size();
    if ((Flags & rfReplaceAll) == 0) break;
  }
  out.append(S, from, std::string::npos);
  return out;
}

// ==================================================================================== floats

namespace {

// Rounds a digit string half away from zero so that Keep digits remain; may carry into a new first
// digit (Exponent then grows). Keep <= 0 rounds to nothing or to one digit of the next power of ten.
void RoundDigits(std::string& Digits, int& Exponent, int Keep) {
  if (Keep >= static_cast<int>(Digits.size())) return;
  // The first digit lies at least one place below the rounding position, so the value is under a
  // tenth of the last kept unit and rounds to nothing.
  if (Keep < 0) {
    Digits.clear();
    return;
  }
  // Only the first dropped digit decides. With Keep 0 it is the leading digit: 0.7 without
  // decimals is "7" with exponent -1, is emptied, and then becomes "1" with exponent 0.
  const bool up = Digits[static_cast<size_t>(Keep)] >= '5';
  Digits.resize(static_cast<size_t>(Keep));
  if (!up) return;
  int i = Keep - 1;
  while (i >= 0 && Digits[static_cast<size_t>(i)] == '9') Digits[static_cast<size_t>(i--)] = '0';
  if (i >= 0) {
    ++Digits[static_cast<size_t>(i)];
  } else {
    // All kept digits were nines, or none was kept. "996" with Keep 2 turns into "00" and then
    // "100" with the exponent one higher, so 9.96 becomes 10.0; the string is then one digit
    // longer than Keep.
    Digits.insert(Digits.begin(), '1');
    ++Exponent;
  }
}

locale_t ClassicLocale() {
  // Made once, on first use, and never freed. TextToFloat needs it so that "." is the decimal
  // point whatever locale the process has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string FormatFloatText(const std::string& Pattern, double Value) {
  if (Pattern.empty()) return pdfbase::FloatToText(Value);
  // Sections: positive;negative;zero. Quoted text is literal.
  std::vector<std::string> sections(1);
  // This pass tracks quotes only so that a quoted ";" does not split. The quote marks stay in the
  // section, because the layout pass below needs them again.
  char quote = 0;
  for (char c : Pattern) {
    if (quote) {
      if (c == quote) quote = 0;
      sections.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      sections.back() += c;
    } else if (c == ';' && sections.size() < 3) {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  if (!std::isfinite(Value)) return pdfbase::FloatToText(Value);
  std::string section = sections[0];
  bool writeSign = Value < 0;
  // A negative section supplies its own sign: -1.5 with "0.00;(0.00)" gives "(1.50)". When that
  // section is empty the positive one is used with "-" in front.
  if (Value < 0 && sections.size() >= 2 && !sections[1].empty()) section = sections[1], writeSign = false;
  // Layout of the section: literal prefix, placeholders (0 # , .), literal suffix.
  std::string prefix, suffix;
  int intZeros = 0, fracZeros = 0, fracMax = 0;
  bool seenPlaceholder = false, seenPoint = false, thousands = false;
  quote = 0;
  for (char c : section) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        (seenPlaceholder ? suffix : prefix) += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      seenPlaceholder = true;
      // Once literal text follows the number its layout is closed, so one section formats only one
      // number.
      if (!suffix.empty()) continue;  // placeholders after trailing text: ignored
      if (seenPoint) {
        ++fracMax;
        // Records the position of the last "0", so every place before it is forced as well:
        // "0.0#0" always shows three decimals.
        if (c == '0') fracZeros = fracMax;
      } else if (c == '0' || intZeros > 0) {
        ++intZeros;
      }
    } else if (c == '.' && suffix.empty()) {
      seenPoint = true;
      seenPlaceholder = true;
    } else if (c == ',' && seenPlaceholder && !seenPoint && suffix.empty()) {
      thousands = true;
    } else {
      (seenPlaceholder ? suffix : prefix) += c;
    }
  }
  if (!seenPlaceholder) return (writeSign ? "-" : "") + prefix;
  std::string digits;
  int e = 0;
  if (Value != 0) {
    // The first digit has the weight of ten to the power e, so e + 1 digits stand before the point
    // and fracMax more are kept after it.
    pdfbase::DecimalDigits(Value, 18, digits, e);
    RoundDigits(digits, e, e + 1 + fracMax);
  }
  const bool isZero = digits.find_first_not_of('0') == std::string::npos;
  // Tested after rounding, so a value that rounds away is treated as zero: -0.001 with
  // "0.00;;none" gives "none", and with "0.00" it gives "0.00" without a minus. The recursion ends
  // because the third section is shorter than the pattern.
  if (isZero) {
    if (sections.size() >= 3 && !sections[2].empty()) return FormatFloatText(sections[2], 0);
    writeSign = false;
    digits.clear();
  }
  // Integer and fraction digit strings.
  std::string intPart, fracPart;
  if (!digits.empty()) {
    // This may be zero or negative for values below 1. For 0.05 e is -2 and intCount -1: no
    // integer digits are taken, the first decimal falls on index -1 and reads "0", the second on
    // index 0 and reads "5".
    const int intCount = e + 1;
    for (int k = 0; k < intCount; ++k)
      intPart += k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
    for (int k = 0; k < fracMax; ++k) {
      const int idx = intCount + k;
      fracPart += (idx >= 0 && idx < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(idx)] : '0';
    }
  } else {
    fracPart.assign(static_cast<size_t>(fracMax), '0');
  }
  // Drops trailing zeros that only "#" places asked for, down to the forced count.
  while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0')
    fracPart.pop_back();
  if (static_cast<int>(intPart.size()) < intZeros)
    intPart.insert(0, static_cast<size_t>(intZeros) - intPart.size(), '0');
  // Grouping comes after the zero padding, so padded zeros are grouped as well.
  if (thousands && intPart.size() > 3) {
    std::string grouped;
    // The first group takes the one to three digits left over: "1234567" has a remainder of 1 and
    // becomes "1,234,567".
    const size_t first = intPart.size() % 3 == 0 ? 3 : intPart.size() % 3;
    grouped = intPart.substr(0, first);
    for (size_t k = first; k < intPart.size(); k += 3) grouped += "," + intPart.substr(k, 3);
    intPart = grouped;
  }
  std::string out = writeSign ? "-" : "";
  out += prefix + intPart;
  // The point is written only with a digit after it, so 5 with "0.##" gives "5".
  if (!fracPart.empty()) out += "." + fracPart;
  return out + suffix;
}

double TextToFloat(const std::string& S) {
  const std::string t = TextTrim(S);
  auto bad = [&]() { return platform::EConvertError("'" + S + "' is not a valid floating point value"); };
  // Sign, digits with at most one ".", at least one digit, optional exponent with digits.
  size_t i = 0, n = t.size();
  // The syntax is checked by hand before the conversion because strtod also takes "inf", "nan" and
  // hexadecimal floats, which must be refused here.
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantDigits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++mantDigits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++mantDigits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." alone does not.
  if (mantDigits == 0) throw bad();
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) throw bad();
  }
  if (i != n) throw bad();
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(t.c_str(), &end, ClassicLocale());
  if (std::isinf(v)) throw bad();  // too large for a Double
  return v;
}

std::string FormatDateTimeText(const std::string& Pattern, platform::TDateTime Value) {
  return platform::FormatDateTime(Pattern, Value);
}

int32_t TextCompare(const std::string& A, const std::string& B) { return platform::CompareStrAscii(A, B); }
int32_t TextCompareNoCase(const std::string& A, const std::string& B) { return platform::CompareTextAscii(A, B); }

std::string StringToAnsi(const std::string& S) { return S; }
std::string AnsiToString(const std::string& S) { return S; }

std::string BoolToTF(bool Value) { return Value ? "T" : "F"; }
// Exactly "T" is true; everything else, "t" and empty text included, is false.
bool TFToBool(const std::string& S) { return S == "T"; }

// Works on the raw bits of a 32-bit float: all exponent bits set and a fraction that is not zero.
// 7FC00000 is a NaN, 7F800000 is infinity and gives false.
bool IsNaNSingle(uint32_t Bits) { return ((Bits >> 23) & 0xFF) == 0xFF && (Bits & 0x7FFFFF) != 0; }

bool SameDouble(double A, double B) {
  // The tolerance is relative to the smaller magnitude but never below 1e-12, so values near zero
  // can still match: around 1000000 a difference of 1e-6 is allowed.
  const double tolerance = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
  return std::fabs(A - B) <= tolerance;
}

std::string ExtractDelimitedField(const std::string& S, char Delimiter, int32_t N) {
  if (N < 1 || N > 255) return std::string();
  const size_t nul = S.find('\0');
  // The text ends at its first NUL, and delimiters beyond it are not seen.
  const size_t end = nul == std::string::npos ? S.size() : nul;
  size_t start = 0;
  for (int32_t field = 1;; ++field) {
    size_t stop = S.find(Delimiter, start);
    if (stop == std::string::npos || stop > end) stop = end;
    if (field == N) return S.substr(start, stop - start);
    // The last field has been passed. The empty result looks the same as a field that is present
    // but empty.
    if (stop >= end) return std::string();
    start = stop + 1;
  }
}

std::string IntToZeroPadded(int64_t Value, int32_t Width) {
  Width = std::clamp(Width, 0, 65536);
  // A negative number has no padded form here and gives Width zeros; a number wider than Width
  // keeps all its digits.
  if (Value < 0) return std::string(static_cast<size_t>(Width), '0');
  std::string s = std::to_string(Value);
  if (static_cast<int32_t>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

// ========================================================================== numbers from text

bool IsDecimalText(const std::string& S) {
  const std::string t = TextTrim(S);
  const size_t minus = t.find('-');
  if (minus != std::string::npos && minus != 0) return false;
  int points = 0;
  for (char c : t) {
    if (c == '.')
      ++points;
    else if (!((c >= '0' && c <= '9') || c == '-'))
      return false;
  }
  // No digit is required: empty text, "-" and "." pass, and ParseDecimal turns them into 0. A plus
  // sign does not pass.
  return points <= 1;
}

double StrToDecimal(const std::string& S) { return ParseDecimal(S); }

double ParseDecimal(const std::string& S) {
  if (!IsDecimalText(S)) return 0;
  // The text without the blanks that IsDecimalText allowed around it.
  const std::string t = TextTrim(S);
  const size_t point = t.find('.');
  if (point == std::string::npos) return static_cast<double>(TextToInt64Def(t, 0));
  // The sign is removed here and put back from the text at the end, since the whole part of "-0.5"
  // reads as plain 0 and would lose it.
  const double whole = std::fabs(static_cast<double>(TextToInt64Def(t.substr(0, point), 0)));
  // At most nine decimals are used; the rest are cut, not rounded. "25" is read as 25 and divided
  // by 100, so leading zeros in the fraction keep their weight through the text's length.
  const std::string fracText = t.substr(point + 1, 9);
  double fraction = static_cast<double>(TextToInt64Def(fracText, 0));
  fraction /= std::pow(10.0, static_cast<double>(fracText.size()));
  const double value = whole + fraction;
  return t.find('-') != std::string::npos ? -value : value;
}

double ParseDecimalExp(const std::string& S) {
  // Only a capital "E" is recognised, and text without one gives 0 even if it is a plain number.
  // "1.5E3" splits into 1.5 and 3 and gives 1500.
  const size_t e = S.find('E');
  if (e == std::string::npos) return 0;
  const double mantissa = StrToDecimal(S.substr(0, e));
  const int64_t exponent = TextToInt64Def(S.substr(e + 1), 0);
  // A zero mantissa must leave before the scaling, because zero times an infinite scale would be
  // NaN. An unreadable exponent counts as 0 and returns the mantissa.
  if (exponent == 0 || mantissa == 0) return mantissa;
  // Beyond these exponents every Double mantissa overflows or vanishes; clamping keeps pow finite.
  const double scale = std::pow(10.0, static_cast<double>(std::clamp<int64_t>(exponent, -400, 400)));
  const double value = mantissa * scale;
  if (std::isinf(value)) return value > 0 ? DBL_MAX : -DBL_MAX;
  return value;
}

// ====================================================================================== dates

std::string PDFDateText(platform::TDateTime Local, int32_t OffsetMinutes) {
  const platform::TDateTimeParts P = platform::DecodeDateTime(Local);
  return pdfbase::PDFDateDigits(P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second) +
         pdfbase::PDFDateZone(OffsetMinutes);
}

std::string PDFDateNow() {
  w32::TIME_ZONE_INFORMATION tz;
  int32_t offset = 0;
  switch (w32::GetTimeZoneInformation(&tz)) {
    case w32::TIME_ZONE_ID_STANDARD:
      // The bias is what must be added to local time to reach UTC, while the PDF offset runs the
      // other way, hence the minus. A zone one hour east has bias -60 and gives 60; a daylight
      // bias of -60 makes it 120.
      offset = -(tz.Bias + tz.StandardBias);
      break;
    case w32::TIME_ZONE_ID_DAYLIGHT:
      offset = -(tz.Bias + tz.DaylightBias);
      break;
    // Returned for a zone that does not use daylight time, so the base bias stands alone.
    case w32::TIME_ZONE_ID_UNKNOWN:
      offset = -tz.Bias;
      break;
    default:
      // The call failed and tz was not filled in, so it must not be read.
      offset = 0;
      break;
  }
  return PDFDateText(platform::Now(), offset);
}

// ================================================================================ page ranges

namespace {

// Disjoint, non-adjacent ranges of pages (first -> last), so that a repeated range costs only the
// pages it adds and not a walk over pages already present.
class TPageRanges {
 public:
  bool Intersects(int64_t from, int64_t to) const {
    // As the ranges are disjoint, the last one that starts at or before to also has the highest
    // end of those, so testing it alone is enough.
    auto it = ranges_.upper_bound(to);
    return it != ranges_.begin() && std::prev(it)->second >= from;
  }
  // The parts of [from, to] not yet covered, ascending.
  std::vector<std::pair<int64_t, int64_t>> Gaps(int64_t from, int64_t to) const {
    std::vector<std::pair<int64_t, int64_t>> gaps;
    // next is the first page not yet accounted for. With 3-4 covered, asking for 1 to 6 yields
    // 1-2, moves next to 5, and ends with 5-6.
    int64_t next = from;
    auto it = ranges_.upper_bound(from);
    // The range before may start earlier and still cover from, so the walk must begin with it.
    if (it != ranges_.begin() && std::prev(it)->second >= from) --it;
    for (; it != ranges_.end() && it->first <= to && next <= to; ++it) {
      if (it->first > next) gaps.emplace_back(next, it->first - 1);
      next = std::max(next, it->second + 1);
    }
    if (next <= to) gaps.emplace_back(next, to);
    return gaps;
  }
  void Add(int64_t from, int64_t to) {
    auto it = ranges_.upper_bound(from);
    // The + 1 here and in the loop also joins ranges that merely touch: adding 4-6 to 1-3 leaves
    // the single range 1-6.
    if (it != ranges_.begin() && std::prev(it)->second + 1 >= from) --it;
    while (it != ranges_.end() && it->first <= to + 1) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = ranges_.erase(it);
    }
    // Any range that began at from has been erased and merged by now, so the key is free and the
    // insertion takes effect.
    ranges_.emplace(from, to);
  }

 private:
  std::map<int64_t, int64_t> ranges_;
};

}  // namespace

void ParsePageRange(const std::string& Text, int32_t Min, int32_t Max, TBriskPDFPageList& Pages, bool Sort,
                    bool AllowDuplicates, bool FailOnDuplicate, bool FailOnBadChar, bool FailOnOutOfRange) {
  Pages.clear();
  bool ok = true;
  std::string clean;
  clean.reserve(Text.size());
  for (char c : Text) {
    // Other characters are dropped before parsing, blanks included: "1, 3" reads as "1,3", but
    // fails when FailOnBadChar is set.
    if ((c >= '0' && c <= '9') || c == ',' || c == '-')
      clean += c;
    else if (FailOnBadChar)
      ok = false;
  }
  if (clean.empty()) ok = false;
  TPageRanges present;
  const int64_t maxPages = EngineLimits().MaxPageListLength;
  size_t pos = 0;
  while (ok && pos < clean.size()) {
    size_t comma = clean.find(',', pos);
    if (comma == std::string::npos) comma = clean.size();
    const std::string part = clean.substr(pos, comma - pos);
    pos = comma + 1;
    int32_t a, b;
    const size_t dash = part.find('-');
    // Splits at the first dash. In "-5" the left side is empty, and in "1-2-3" the right side is
    // "2-3"; both fail to convert and give -1.
    if (dash != std::string::npos) {
      a = TextToIntDef(part.substr(0, dash), -1);
      b = TextToIntDef(part.substr(dash + 1), -1);
    } else {
      a = b = TextToIntDef(part, -1);
    }
    // Parts that are empty or unreadable are skipped without failing the call, so "1,,3" gives 1
    // and 3.
    if (a < 0 || b < 0) continue;
    // Only pages inside [Min, Max] are kept, so only those are walked: "1-2000000000" must not cost
    // two billion steps. A page outside fails the whole call when asked to.
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    if (FailOnOutOfRange && (lo < Min || hi > Max)) {
      ok = false;
      break;
    }
    const int64_t from = std::max<int64_t>(lo, Min), to = std::min<int64_t>(hi, Max);
    if (from > to) continue;
    const bool up = a <= b;
    std::vector<std::pair<int64_t, int64_t>> add;
    // FailOnDuplicate takes precedence over AllowDuplicates.
    if (AllowDuplicates && !FailOnDuplicate) {
      add.emplace_back(from, to);
    } else if (FailOnDuplicate && present.Intersects(from, to)) {
      ok = false;
      break;
    } else {
      // Pages already present add nothing here.
      add = present.Gaps(from, to);
    }
    int64_t count = 0;
    // The pages are counted from the range bounds before any is stored, so a text over the limit
    // fails without the memory being used.
    for (const auto& g : add) count += g.second - g.first + 1;
    if (static_cast<int64_t>(Pages.size()) + count > maxPages) {
      ok = false;
      break;
    }
    Pages.reserve(Pages.size() + static_cast<size_t>(count));
    if (up) {
      for (const auto& g : add)
        for (int64_t p = g.first; p <= g.second; ++p) Pages.push_back(static_cast<int32_t>(p));
    } else {
      // A falling range walks the gaps and their pages backwards. Without duplicates "1-3,5-2"
      // gives 1, 2, 3, 5, 4: pages 2 and 3 are already present and the remaining 4-5 is written
      // downwards.
      for (auto g = add.rbegin(); g != add.rend(); ++g)
        for (int64_t p = g->second; p >= g->first; --p) Pages.push_back(static_cast<int32_t>(p));
    }
    present.Add(from, to);
  }
  if (!ok) {
    // Pages gathered before the failure are thrown away. Callers learn of it only through the
    // empty list, which they also get when every part was skipped.
    TBriskPDFPageList().swap(Pages);
    return;
  }
  if (Sort) std::sort(Pages.begin(), Pages.end());
}

// ============================================================================== random names

std::string NewRandomName() {
  w32::GUID guid;
  // Without a GUID the bytes are zero and the name depends on the clock alone.
  if (w32::CoCreateGuid(&guid) != w32::S_OK) guid = w32::GUID{};
  // The fields are appended one by one, giving 16 bytes in a fixed order without relying on the
  // layout of the structure.
  std::string data(reinterpret_cast<const char*>(&guid.Data1), 4);
  data.append(reinterpret_cast<const char*>(&guid.Data2), 2);
  data.append(reinterpret_cast<const char*>(&guid.Data3), 2);
  data.append(reinterpret_cast<const char*>(guid.Data4), 8);
  data += pdfbase::FloatToText(platform::Now());
  pdfbase::TMD5Digest digest;
  pdfbase::MD5Digest(data, digest);
  // Eight hexadecimal digits keep 32 bits of the digest, so two names can coincide; uniqueness is
  // likely but not guaranteed.
  return pdfbase::MD5DigestToHex(digest).substr(0, 8);
}

// ===================================================================================== files

std::u16string GetTempFolder() {
  char16_t buffer[1024];
  const w32::DWORD n = w32::GetTempPathW(1024, buffer);
  // A return of 0 is a failure, and one of 1024 or more is the size the buffer would have needed,
  // with no usable path in it. Both lead to the result "/".
  std::u16string path = (n == 0 || n >= 1024) ? std::u16string() : std::u16string(buffer, n);
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

intptr_t WideFileOpen(const std::u16string& FileName, uint32_t Mode) {
  static const w32::DWORD kAccess[3] = {w32::GENERIC_READ, w32::GENERIC_WRITE, w32::GENERIC_READ | w32::GENERIC_WRITE};
  static const w32::DWORD kShare[5] = {0, 0, w32::FILE_SHARE_READ, w32::FILE_SHARE_WRITE,
                                       w32::FILE_SHARE_READ | w32::FILE_SHARE_WRITE};
  // The low two bits choose the access and bits 4 to 7 the sharing: mode 20 hexadecimal opens for
  // reading and lets others read. Values outside the tables are refused below before they are used
  // as an index.
  const uint32_t access = Mode & 3, share = (Mode & 0xF0) >> 4;
  if (access > 2 || share > 4) return INVALID_WIDE_FILE_HANDLE;
  return w32::CreateFileW(FileName.c_str(), kAccess[access], kShare[share], nullptr, w32::OPEN_EXISTING,
                          w32::FILE_ATTRIBUTE_NORMAL, 0);
}

intptr_t WideFileCreate(const std::u16string& FileName) {
  // An existing file is emptied, and the sharing of 0 keeps others from opening it while the
  // handle lives.
  return w32::CreateFileW(FileName.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr, w32::CREATE_ALWAYS,
                          w32::FILE_ATTRIBUTE_NORMAL, 0);
}

bool WideFileExists(const std::u16string& FileName) {
  const w32::DWORD a = w32::GetFileAttributesW(FileName.c_str());
  return a != w32::INVALID_FILE_ATTRIBUTES && (a & w32::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool WideDirectoryExists(const std::u16string& FileName) {
  const w32::DWORD a = w32::GetFileAttributesW(FileName.c_str());
  // The failure value has every bit set, the directory bit too, so without the first test a
  // missing path would count as a directory.
  return a != w32::INVALID_FILE_ATTRIBUTES && (a & w32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WideDeleteFile(const std::u16string& FileName) { return w32::DeleteFileW(FileName.c_str()) != 0; }

std::u16string WideExtractFileName(const std::u16string& FileName) {
  const size_t p = FileName.rfind(u'/');
  return p == std::u16string::npos ? FileName : FileName.substr(p + 1);
}

std::u16string WideExtractFilePath(const std::u16string& FileName) {
  const size_t p = FileName.rfind(u'/');
  // The slash stays with the path, so path and WideExtractFileName together give back the whole
  // name.
  return p == std::u16string::npos ? std::u16string() : FileName.substr(0, p + 1);
}

TBriskPDFWideFileStream::TBriskPDFWideFileStream(const std::u16string& FileName, uint32_t Mode) {
  // A high byte of FF asks for a new file and the remaining bits are then ignored; any other mode
  // opens an existing one.
  Handle = (Mode & 0xFF00) == 0xFF00 ? WideFileCreate(FileName) : WideFileOpen(FileName, Mode);
  if (Handle == INVALID_WIDE_FILE_HANDLE) throw platform::EFCreateError("Error");
}

TBriskPDFWideFileStream::~TBriskPDFWideFileStream() {
  if (Handle != INVALID_WIDE_FILE_HANDLE) w32::CloseHandle(Handle);
}

int32_t TBriskPDFWideFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  w32::DWORD done = 0;
  // A failed read returns 0, just like the end of the file, so callers cannot tell the two apart.
  if (!w32::ReadFile(Handle, Buffer, static_cast<w32::DWORD>(Count), &done, nullptr)) return 0;
  return static_cast<int32_t>(done);
}

int32_t TBriskPDFWideFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  w32::DWORD done = 0;
  if (!w32::WriteFile(Handle, Buffer, static_cast<w32::DWORD>(Count), &done, nullptr)) return 0;
  return static_cast<int32_t>(done);
}

int64_t TBriskPDFWideFileStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  const uint32_t origin = static_cast<uint32_t>(Origin) & 0x7F;
  if (origin > 2) return -1;
  int64_t pos = 0;
  if (!w32::SetFilePointerEx(Handle, Offset, &pos, origin)) return -1;
  return pos;
}

void TBriskPDFWideFileStream::SetSize(int64_t NewSize) {
  // SetEndOfFile cuts or extends the file at the current pointer, so the pointer has to be moved
  // first. It stays at NewSize afterwards.
  int64_t pos = 0;
  if (!w32::SetFilePointerEx(Handle, NewSize, &pos, w32::FILE_BEGIN) || !w32::SetEndOfFile(Handle))
    throw platform::EOSError("System Error.  Code: " + std::to_string(w32::GetLastError()) + ".");
}

void TBriskPDFWideFileStream::SetSize(int32_t NewSize) { SetSize(static_cast<int64_t>(NewSize)); }

std::unique_ptr<TBriskPDFWideFileStream> OpenWideFileStream(const std::u16string& FileName, uint32_t Mode) {
  return std::make_unique<TBriskPDFWideFileStream>(FileName, Mode);
}

// ========================================================================== stream insertion

void InsertIntoStream(platform::TStream& Stream, const std::string& Bytes, int64_t Position) {
  const int64_t n = static_cast<int64_t>(Bytes.size());
  if (n == 0) return;
  const int64_t saved = Stream.Position();
  const int64_t size = Stream.Size();
  // A position outside the stream is taken as its nearest end.
  const int64_t at = std::clamp<int64_t>(Position, 0, size);
  // Appending the bytes first only makes the stream n longer, so that every later write falls
  // inside it. What is written there is replaced by the moved tail, or by the same bytes when
  // inserting at the end.
  Stream.Seek(0, platform::TSeekOrigin::soEnd);
  Stream.WriteBuffer(Bytes.data(), n);
  constexpr int64_t kChunk = 65536;
  // At least one byte, so the buffer is never empty when there is no tail to move.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(kChunk, std::max<int64_t>(size - at, 1))));
  int64_t end = size;
  // The tail moves from its end backwards, because source and target overlap and a forward copy
  // would overwrite bytes not yet read. Inserting "XY" at 2 into "abcdef" moves "cdef" from 2 to 4
  // and then writes at 2, giving "abXYcdef".
  while (end > at) {
    const int64_t len = std::min(kChunk, end - at);
    const int64_t from = end - len;
    Stream.Seek(from, platform::TSeekOrigin::soBeginning);
    Stream.ReadBuffer(buffer.data(), len);
    Stream.Seek(from + n, platform::TSeekOrigin::soBeginning);
    Stream.WriteBuffer(buffer.data(), len);
    end = from;
  }
  Stream.Seek(at, platform::TSeekOrigin::soBeginning);
  Stream.WriteBuffer(Bytes.data(), n);
  // A position at or behind the insertion point moves along with the byte it stood on; one before
  // it stays.
  Stream.Seek(saved >= at ? saved + n : saved, platform::TSeekOrigin::soBeginning);
}

// ======================================================================== 128-bit remainder

uint32_t Mod128Step(uint32_t Carry, uint32_t Word, uint32_t Divisor) {
  if (Divisor == 0) return 0;
  // The carry is the upper half of a 64-bit number. The remainder is below Divisor and so always
  // fits the 32-bit result.
  return static_cast<uint32_t>(((static_cast<uint64_t>(Carry) << 32) | Word) % Divisor);
}

uint32_t Mod128(const uint32_t (&W)[4], uint32_t Divisor) {
  if (Divisor == 0) return 0;
  uint32_t carry = 0;
  // Long division in base 2^32, with W[3] as the highest word; each remainder is carried into the
  // next lower word. For W = {5, 1, 0, 0} and divisor 10 the carry is 0, 0, 1 and then 4294967301
  // mod 10, which is 1.
  for (int i = 3; i >= 0; --i) carry = Mod128Step(carry, W[i], Divisor);
  return carry;
}

// ======================================================================================= COM

bool ProgIDRegistered(const std::u16string& ProgID) {
  w32::CLSID clsid;
  // Only the lookup of the name is tested; the class id is discarded and no object is created.
  return w32::CLSIDFromProgID(ProgID.c_str(), &clsid) == w32::S_OK;
}

}  // namespace engine
