#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/memory/Prefault.h"

namespace {

// Ranges at every alignment, under and over the size the call is made for, over fresh memory
// and over memory already written: what was written stays, what was not reads as zero, and the
// whole range takes writes.
TEST(PrefaultForWrite, KeepsContentsAndLeavesTheRangeWritable) {
  constexpr size_t kLength = size_t(1) << 20;
  void* Map = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(Map, MAP_FAILED);
  auto* Bytes = static_cast<uint8_t*>(Map);
  for (size_t i = 0; i < kLength / 2; ++i) Bytes[i] = uint8_t(i * 7 + 1);
  struct TCase {
    size_t Start, Size;
  } const Cases[] = {
      {0, 0}, {3, 100}, {1, 70000}, {kLength / 2 - 5000, 200000}, {kLength / 2 + 17, 300001}, {kLength - 65536, 65536}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Start) + " " + std::to_string(C.Size));
    platform::PrefaultForWrite(Bytes + C.Start, C.Size);
    for (size_t i = C.Start; i < C.Start + C.Size; ++i)
      ASSERT_EQ(Bytes[i], i < kLength / 2 ? uint8_t(i * 7 + 1) : 0) << i;
    std::memset(Bytes + C.Start, 0xA5, C.Size);
    for (size_t i = C.Start; i < C.Start + C.Size; ++i) Bytes[i] = i < kLength / 2 ? uint8_t(i * 7 + 1) : 0;
  }
  platform::PrefaultForWrite(nullptr, 1 << 20);
  munmap(Map, kLength);
}

}  // namespace
