/*
 * Serves reads and look-ahead searches over a byte string held in memory. Both kinds take their
 * length from Available, so a position outside the bytes held yields empty results instead of an
 * access out of range. Reads move Position by what they copied; searches go through Scan and leave
 * it alone.
 */
#include "engine/core/objects/Buffer.h"

#include <algorithm>
#include <array>

namespace engine {

void TVPLBuffer::Reset() {
  Data.clear();
  Size = 0;
  Position = 0;
}

void TVPLBuffer::LoadFromString(const std::string& Text) {
  Reset();
  Data = Text;
  Size = static_cast<int64_t>(Data.size());
}

void TVPLBuffer::Seek(int64_t NewPosition) {
  if (NewPosition < 0 || NewPosition > Size) return;
  Position = NewPosition;
}

int64_t TVPLBuffer::Available() const {
  // The fields are public; never trust them beyond the bytes actually held.
  const int64_t end = std::min<int64_t>(Size, static_cast<int64_t>(Data.size()));
  if (Position < 0 || Position >= end) return 0;
  return end - Position;
}

void TVPLBuffer::ReadBytes(int32_t Count, std::vector<uint8_t>& Bytes) {
  // A negative Count makes n negative and ends in the same emptied result as having no bytes left.
  const int64_t n = std::min<int64_t>(Count, Available());
  if (n <= 0) {
    Bytes.clear();
    return;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data()) + Position;
  Bytes.assign(p, p + n);
  Position += n;
}

void TVPLBuffer::ReadString(int32_t Count, std::string& Text) {
  const int64_t n = std::min<int64_t>(Count, Available());
  if (n <= 0) {
    Text.clear();
    return;
  }
  Text.assign(Data, static_cast<size_t>(Position), static_cast<size_t>(n));
  Position += n;
}

template <typename Test>
int64_t TVPLBuffer::Scan(Test test) const {
  // A result of -1 speaks for the window alone: with 5000 bytes left, a match 1024 bytes or more
  // ahead is not seen.
  const int64_t n = std::min<int64_t>(PeekWindow, Available());
  // Position is added only when something is readable, since an inconsistent one would form a
  // pointer outside Data.
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data()) + (n > 0 ? Position : 0);
  for (int64_t i = 0; i < n; ++i)
    if (test(p[i])) return i;
  return -1;
}

namespace {

std::array<bool, 256> Membership(const std::vector<uint8_t>& Set) {
  std::array<bool, 256> in{};
  for (uint8_t b : Set) in[b] = true;
  return in;
}

}  // namespace

int64_t TVPLBuffer::FindAnyOf(const std::vector<uint8_t>& Set) const {
  const auto in = Membership(Set);
  return Scan([&](uint8_t b) { return in[b]; });
}

int64_t TVPLBuffer::FindByte(uint8_t Value) const {
  return Scan([&](uint8_t b) { return b == Value; });
}

int64_t TVPLBuffer::FindNoneOf(const std::vector<uint8_t>& Set) const {
  const auto in = Membership(Set);
  return Scan([&](uint8_t b) { return !in[b]; });
}

}  // namespace engine
