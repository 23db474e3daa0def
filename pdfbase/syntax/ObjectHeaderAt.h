// Where a reader of either library finds an object's "N G obj" header: where its cross-reference
// row points, or a few bytes off (rows written a little wrong are common); failing that, each
// reader takes the header a scan of the file found for that number (ObjectHeaders.h). Both
// libraries read a damaged file's objects from the same places this way, so that they see the
// same objects and find the same pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

// How many bytes before a row FindObjectHeaderNear looks.
constexpr int64_t kHeaderNearBefore = 7;

// Bytes from the white space before an object number to the "o" of "obj" within which a header is
// taken where a scan meets one.
constexpr int64_t kHeaderLookBack = 47;

// Where the digits of a header a scan met stand: [NumberStart, NumberEnd), [GenerationStart,
// GenerationEnd).
struct THeaderDigits {
  int64_t NumberStart = 0, NumberEnd = 0;
  int64_t GenerationStart = 0, GenerationEnd = 0;
};

// Whether the "obj" whose "o" stands at O ends an object header as the scan of a damaged file takes
// one, and where a walk through an object's bytes sees the next object begin: white space, digits,
// white space, digits, white space, then "obj", all of it from the white space before the object
// number on within the kHeaderLookBack bytes before O. Byte(I) gives the byte at I; bytes before
// Floor are not read. The bytes after "obj" are not looked at.
template <class TByte>
bool IsHeaderKeywordAt(const TByte& Byte, int64_t O, int64_t Floor, THeaderDigits& Digits) {
  const int64_t W = std::max(O - kHeaderLookBack, Floor);
  const auto White = [&](int64_t I) { return IsPDFWhite(static_cast<uint8_t>(Byte(I))); };
  const auto Digit = [&](int64_t I) { return IsPDFDigit(static_cast<uint8_t>(Byte(I))); };
  int64_t J = O - 1;
  // White space before "obj"; the run may not reach the window's first byte.
  if (J < W || !White(J)) return false;
  while (J >= W && White(J)) --J;
  if (J < W || !Digit(J)) return false;
  // Generation digits; the run may not start at the window's first byte.
  Digits.GenerationEnd = J + 1;
  while (J >= W && Digit(J)) --J;
  if (J < W || !White(J)) return false;
  Digits.GenerationStart = J + 1;
  while (J >= W && White(J)) --J;
  if (J < W || !Digit(J)) return false;
  // Object number digits, preceded by one white space byte that may be the window's first.
  Digits.NumberEnd = J + 1;
  while (J >= W && Digit(J)) --J;
  if (J < W || !White(J)) return false;
  Digits.NumberStart = J + 1;
  return true;
}

namespace header_at {

// Bytes a header read may skip, and the longest number token it takes.
constexpr size_t kSkip = 256;
constexpr size_t kToken = 32;

template <class TText>
bool WordAt(const TText& T, size_t Pos, const char* Word) {
  for (size_t I = 0; Word[I] != '\0'; ++I)
    if (Pos + I >= T.size() || T[Pos + I] != Word[I]) return false;
  return true;
}

// A number token of an object header: bytes that are no digits skipped, then digits and ".".
template <class TText>
int32_t Number(const TText& T, size_t& Pos) {
  const size_t SkipEnd = std::min<size_t>(T.size(), Pos + kSkip);
  while (Pos < SkipEnd && !IsPDFDigit(static_cast<uint8_t>(T[Pos])) && T[Pos] != '.') ++Pos;
  const size_t Start = Pos;
  while (Pos < T.size() && (IsPDFDigit(static_cast<uint8_t>(T[Pos])) || T[Pos] == '.')) {
    ++Pos;
    if (Pos - Start > kToken) return -1;
  }
  if (Pos == Start || Pos - Start > 10) return -1;
  int64_t V = 0;
  for (size_t I = Start; I < Pos; ++I) {
    if (!IsPDFDigit(static_cast<uint8_t>(T[I]))) return -1;
    V = V * 10 + (T[I] - '0');
  }
  return V <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(V) : -1;
}

}  // namespace header_at

// "N G obj" read at Pos of T (any text with size() and bytes by index): a number skips the bytes
// before it that are no digits (an end of line, the "endobj" of the object before); the keyword
// may be glued to the value. End is set just after "obj".
template <class TText>
bool ReadObjectHeaderAt(const TText& T, size_t Pos, int32_t Number, int32_t Generation, size_t& End) {
  if (header_at::Number(T, Pos) != Number) return false;
  if (header_at::Number(T, Pos) != Generation) return false;
  const size_t SkipEnd = std::min<size_t>(T.size(), Pos + header_at::kSkip);
  while (Pos < SkipEnd && IsPDFWhite(static_cast<uint8_t>(T[Pos]))) ++Pos;
  if (!header_at::WordAt(T, Pos, "obj")) return false;
  const size_t After = Pos + 3;
  const bool Glued =
      After < T.size() && (T[After] == '(' || T[After] == '[' || T[After] == '/' || header_at::WordAt(T, After, "<<"));
  if (!Glued && After < T.size() && !IsPDFWhite(static_cast<uint8_t>(T[After])))
    return false;  // "objx...": another keyword
  End = After;
  return true;
}

// The header of object Number, Generation near a cross-reference row that points at Row of T (a
// row a few bytes off): read at Row - 1, then at every position from Row - kHeaderNearBefore to
// Row + 4.
template <class TText>
bool FindObjectHeaderNear(const TText& T, int64_t Row, int32_t Number, int32_t Generation, size_t& End) {
  const int64_t Size = static_cast<int64_t>(T.size());
  if (Row - 1 < Size &&
      ReadObjectHeaderAt(T, static_cast<size_t>(std::max<int64_t>(0, Row - 1)), Number, Generation, End))
    return true;
  for (int64_t P = std::max<int64_t>(0, Row - kHeaderNearBefore); P <= Row + 4 && P < Size; ++P)
    if (ReadObjectHeaderAt(T, static_cast<size_t>(P), Number, Generation, End)) return true;
  return false;
}

}  // namespace pdfbase
