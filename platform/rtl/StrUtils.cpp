/*
 * Converts text between UTF-8 and UTF-16, guesses the byte order of UTF-16 data, maps file names
 * to wide text and back, and compares, folds and parses ASCII text. The text conversions never
 * fail: malformed input turns into U+FFFD, so it cannot be recovered. The file name pair instead
 * keeps each undecodable byte as a lone low surrogate, and the way back refuses what would not
 * reproduce the same wide text. Case handling touches only A to Z and ignores the locale.
 */
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// The shortest form is chosen by range: U+20AC falls below 0x10000 and becomes E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked here, so callers must rule them out first.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::u16string& S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    uint32_t c = S[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above the 0x10000 offset: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(S[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A half without its partner has no UTF-8 form. Only this unit is replaced; the next one is
      // read afresh.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf16BytesToUtf8(const std::string& Bytes, bool BigEndian) {
  // Halving rounds down, so an odd last byte stays out of the loop and is reported as one U+FFFD
  // below. A byte order mark is not removed: it comes out as U+FEFF.
  std::u16string Units(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < Units.size(); ++i) {
    const auto A = static_cast<unsigned char>(Bytes[2 * i]), B = static_cast<unsigned char>(Bytes[2 * i + 1]);
    Units[i] = static_cast<char16_t>(BigEndian ? (A << 8 | B) : (B << 8 | A));
  }
  std::string Out = Utf16ToUtf8(Units);
  if (Bytes.size() % 2) AppendUtf8(Out, 0xFFFD);
  return Out;
}

// Answers 1 for little-endian, 2 for big-endian and 0 for undecided, empty or odd-sized input.
// Mostly Latin text has a zero high byte in nearly every unit, so "A" is 41 00 in little-endian
// order. With the full 4096 pairs, one side needs at least 3072 zeros and the other at most 204.
// Text in scripts with few zero bytes therefore stays undecided.
int32_t Utf16OrderByContent(const std::string& Bytes) {
  if (Bytes.size() < 2 || Bytes.size() % 2) return 0;
  // The front of the text decides; a long file is judged by its first few thousand characters.
  const size_t Pairs = std::min<size_t>(Bytes.size() / 2, 4096);
  size_t ZeroFirst = 0, ZeroSecond = 0;
  for (size_t i = 0; i < Pairs; ++i) {
    ZeroFirst += Bytes[2 * i] == '\0';
    ZeroSecond += Bytes[2 * i + 1] == '\0';
  }
  // Three characters in four on one side, and hardly any on the other (a zero on both sides is a
  // NUL character, which text does not hold).
  if (ZeroSecond * 4 >= Pairs * 3 && ZeroFirst * 20 <= Pairs) return 1;
  if (ZeroFirst * 4 >= Pairs * 3 && ZeroSecond * 20 <= Pairs) return 2;
  return 0;
}

std::u16string Utf8ToUtf16(const std::string& S) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes, the longest being four
  // bytes for two units.
  out.reserve(S.size());
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  size_t n = S.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    uint32_t cp;
    size_t len;
    uint32_t min;
    if (b < 0x80) {
      cp = b, len = 1, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    // Stops at the first byte that is not a continuation, leaving it to start the next character:
    // E2 82 41 gives one U+FFFD and then "A".
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Skip the bytes that belonged to the broken sequence, one replacement for all of them.
      out += u'\xFFFD';
      i += k;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// N must be at least 1, as the first byte is read before any length check. On 0 (malformed or cut
// short) Out is left untouched, and the caller decides how to go on.
size_t DecodeUtf8Char(const unsigned char* P, size_t N, char32_t& Out) {
  const unsigned char B = P[0];
  if (B < 0x80) {
    Out = B;
    return 1;
  }
  size_t Len;
  char32_t Cp, Min;
  if ((B & 0xE0) == 0xC0) {
    Len = 2, Cp = B & 0x1F, Min = 0x80;
  } else if ((B & 0xF0) == 0xE0) {
    Len = 3, Cp = B & 0x0F, Min = 0x800;
  } else if ((B & 0xF8) == 0xF0) {
    Len = 4, Cp = B & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  if (N < Len) return 0;
  for (size_t k = 1; k < Len; ++k) {
    if ((P[k] & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (P[k] & 0x3F);
  }
  if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
  Out = Cp;
  return Len;
}

namespace {

// The length of the well-formed UTF-8 character at P (N bytes left), or 0.
size_t WellFormedUtf8(const unsigned char* P, size_t N) {
  char32_t Ignored;
  return DecodeUtf8Char(P, N, Ignored);
}

std::string UnitText(char16_t Unit) {
  char Text[8];
  // At most six characters and the terminator, since a unit never exceeds FFFF.
  std::snprintf(Text, sizeof Text, "U+%04X", unsigned(Unit));
  return Text;
}

}  // namespace

std::u16string FileNameToWide(const std::string& Name) {
  std::u16string Out;
  Out.reserve(Name.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Name.data());
  const size_t N = Name.size();
  for (size_t i = 0; i < N;) {
    const size_t Len = WellFormedUtf8(P + i, N - i);
    if (Len == 0) {
      // ASCII always decodes, so a byte that gets here is 0x80 or above and lands in DC80 to DCFF.
      // Decoded characters are never surrogates, so an escape cannot be confused with real text.
      // Only one byte is consumed, so that each bad byte keeps its own escape.
      Out += static_cast<char16_t>(0xDC00 + P[i]);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. The
    // sequence was validated above, so the bytes after it need no further checks.
    uint32_t Cp = Len == 1 ? P[i] : P[i] & (0x7F >> Len);
    for (size_t k = 1; k < Len; ++k) Cp = (Cp << 6) | (P[i + k] & 0x3F);
    if (Cp >= 0x10000) {
      Out += static_cast<char16_t>(0xD800 + ((Cp - 0x10000) >> 10));
      Out += static_cast<char16_t>(0xDC00 + ((Cp - 0x10000) & 0x3FF));
    } else {
      Out += static_cast<char16_t>(Cp);
    }
    i += Len;
  }
  return Out;
}

// The inverse of FileNameToWide. Name is assigned only on success; on refusal it keeps its old
// value and Why, if given, tells the reason. The final round trip catches DCC3 DCA9, for instance:
// its bytes C3 A9 read back as the single unit 00E9.
bool WideToFileName(const std::u16string& Wide, std::string& Name, std::string* Why) {
  std::string Out;
  Out.reserve(Wide.size());
  auto Refuse = [&](const std::string& Reason) {
    if (Why) *Why = "the name \"" + Utf16ToUtf8(Wide) + "\" " + Reason;
    return false;
  };
  for (size_t i = 0; i < Wide.size(); ++i) {
    const char16_t U = Wide[i];
    if (U == 0) return Refuse("holds a NUL character, which ends a name at the system");
    // Tested before the escapes, because the low half of a real pair may itself lie in DC80 to
    // DCFF and must not be taken for a byte.
    if (U >= 0xD800 && U <= 0xDBFF && i + 1 < Wide.size() && Wide[i + 1] >= 0xDC00 && Wide[i + 1] <= 0xDFFF) {
      AppendUtf8(Out, 0x10000 + ((uint32_t(U) - 0xD800) << 10) + (uint32_t(Wide[i + 1]) - 0xDC00));
      ++i;
    } else if (U >= 0xDC80 && U <= 0xDCFF) {
      // Units DC00 to DC7F are not accepted as escapes, as FileNameToWide never escapes an ASCII
      // byte.
      Out += static_cast<char>(U - 0xDC00);
    } else if (U >= 0xD800 && U <= 0xDFFF) {
      return Refuse("holds the unpaired surrogate " + UnitText(U) + ", which stands for no byte of a name");
    } else {
      AppendUtf8(Out, U);
    }
  }
  // Escaped bytes that read as a character would name that character's file, which the text that
  // escaped them did not name.
  if (FileNameToWide(Out) != Wide)
    return Refuse("holds escaped bytes that read together as UTF-8 text, which names another file");
  Name = std::move(Out);
  return true;
}

std::string AsciiUpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string AsciiLowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Bytes compare unsigned after folding to lower case, so "_" (0x5F) sorts before every letter and
// non-ASCII bytes after them. When one text is the start of the other, the shorter comes first.
int32_t CompareTextAscii(const std::string& A, const std::string& B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = FoldAscii(static_cast<unsigned char>(A[i]));
    unsigned char b = FoldAscii(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

int32_t CompareStrAscii(const std::string& A, const std::string& B) {
  int32_t r = CompareTextAscii(A, B);
  // Past this point both texts have the same length, so the loop below may index B by A's size.
  if (r != 0) return r;
  // Same text apart from case: the first letter that differs decides, lower case first.
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a != b) return a > b ? -1 : 1;  // 'a' (0x61) > 'A' (0x41), and 'a' sorts first
  }
  return 0;
}

// Accepts leading spaces, one sign, then decimal digits or hex after "$" or "0x". Anything else,
// trailing spaces included, fails and leaves Value unchanged.
bool TryStrToInt(const std::string& Text, int32_t& Value) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool Negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) Negative = Text[i++] == '-';
  bool Hex = false;
  if (i < Text.size() && Text[i] == '$') {
    Hex = true;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    Hex = true;
    i += 2;
  }
  // Catches empty text, a lone sign and a hex prefix without digits.
  if (i == Text.size()) return false;
  uint64_t V = 0;
  for (; i < Text.size(); ++i) {
    const char C = Text[i];
    int D;
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (Hex && C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else if (Hex && C >= 'A' && C <= 'F')
      D = C - 'A' + 10;
    else
      return false;
    V = V * (Hex ? 16 : 10) + uint64_t(D);
    // Checked after each digit, so V enters the next step within 32 bits and the 64-bit product
    // cannot wrap, however long the text.
    if (V > 0xFFFFFFFFull) return false;
  }
  if (Hex) {
    // Negated as unsigned: "-$80000000" must not overflow a signed negation.
    const uint32_t U = uint32_t(V);
    // Hex is taken as a 32-bit pattern, not a magnitude: "$FFFFFFFF" gives -1, while the same
    // digits in decimal are out of range.
    Value = static_cast<int32_t>(Negative ? 0u - U : U);
    return true;
  }
  if (Negative ? V > 0x80000000ull : V > 0x7FFFFFFFull) return false;
  // Negated in 64 bits because 2147483648, allowed only with a minus, does not fit int32_t before
  // the sign is applied.
  Value = Negative ? int32_t(-int64_t(V)) : int32_t(V);
  return true;
}

}  // namespace platform
