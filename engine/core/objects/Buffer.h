// A forward reader over a byte string with a 64-bit position: reads of a given length and peeks
// that find the next byte of a set without moving. The CMap parser and font loaders tokenize with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class TVPLBuffer {
 public:
  // How far a peek looks ahead of Position.
  static constexpr int32_t PeekWindow = 1024;

  int64_t Position = 0;  // 0-based read position, 0 <= Position <= Size
  int64_t Size = 0;      // bytes available
  std::string Data;

  TVPLBuffer() { Reset(); }

  void Reset();
  void LoadFromString(const std::string& Text);
  // Ignored when NewPosition is negative or beyond Size (Size itself is allowed).
  void Seek(int64_t NewPosition);
  // Up to Count bytes from Position, advancing past them; Bytes is emptied when none are read.
  void ReadBytes(int32_t Count, std::vector<uint8_t>& Bytes);
  void ReadString(int32_t Count, std::string& Text);
  // Offsets from Position within the next PeekWindow bytes, or -1; Position is unchanged.
  int64_t FindAnyOf(const std::vector<uint8_t>& Set) const;
  int64_t FindByte(uint8_t Value) const;
  int64_t FindNoneOf(const std::vector<uint8_t>& Set) const;

 private:
  // Bytes readable from Position; 0 when the public fields were set inconsistently.
  int64_t Available() const;
  template <typename Test>
  int64_t Scan(Test test) const;
};

}  // namespace engine
