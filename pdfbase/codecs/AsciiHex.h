// ASCIIHexDecode: hex digits to bytes, as stream data and hex strings both read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfbase/codecs/BlockInput.h"

namespace pdfbase {

// The two readings of hex digits.
enum class THexRules : uint8_t {
  // Every ASCII letter and digit counts, all else is dropped; a letter beyond F stands for a digit
  // that gives the byte 0 in its pair; an odd count is completed with "0". The engine's reading.
  LettersCount,
  // White space (0, 9, 10, 12, 13, 32) is skipped, ">" ends the data, any other character that is
  // no hex digit counts as the digit 0; an odd last digit is completed with 0, and data that ends
  // without ">" after a whole pair gains one 0 byte. The object layer's reading.
  ToEnd,
};

// Hex digits of Text[0, N) to bytes by THexRules::LettersCount. Returns the offset of the first letter
// beyond F, or N when there is none.
size_t AppendHexBytes(const char* Text, size_t N, std::string& Out);

// Hex digits of Text[0, N) to bytes by THexRules::ToEnd.
void AppendHexBytesToEnd(const char* Text, size_t N, std::string& Out);

// ASCIIHexDecode a piece at a time: the digits are read from the input as the bytes are asked for.
// The bytes stop at Limit.
class THexReader {
 public:
  THexReader(TByteSource Source, THexRules Rules, size_t Limit);

  // Up to Count bytes into Buffer; 0 only once the data has ended.
  size_t Read(uint8_t* Buffer, size_t Count);
  // The data goes on past the limit.
  bool AtLimit() const { return atLimit_; }
  // LettersCount: the input offset of the first letter beyond F, -1 while none was read.
  int64_t FirstBad() const { return firstBad_; }
  int64_t Produced() const { return int64_t(produced_); }

 private:
  // The next byte the digits make; false at the end of the data.
  bool NextByte(uint8_t& Byte);

  TBlockInput in_;
  THexRules rules_;
  size_t limit_;
  size_t produced_ = 0;
  int high_;  // LettersCount: -2 none pending, -1 a letter beyond F pending; ToEnd: -1 none pending
  bool ended_ = false, atLimit_ = false;
  int64_t firstBad_ = -1;
};

}  // namespace pdfbase
