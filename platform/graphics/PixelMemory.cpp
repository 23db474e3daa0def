#include "platform/graphics/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace platform::pixelmemory {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// A block kept for reuse is at most this large: a page rendered at the size limit is not held on to.
constexpr size_t kKeepAtMost = size_t(128) << 20;

size_t MappingLength(size_t Bytes) { return (Bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct TKept {
  std::mutex Lock;
  void* Block = nullptr;
  size_t Length = 0;
};

TKept& Kept() {
  static TKept kept;
  return kept;
}

void* MapAligned(size_t Length) {
  // Over-map by one huge page, then cut the ends so that the block starts on a 2 MiB boundary.
  void* raw = mmap(nullptr, Length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + Length, end = start + Length + kHugePage;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Refused where huge pages are not configured; the block works the same, only faults more.
  madvise(block, Length, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

void* Take(size_t Bytes, size_t MapFrom) {
  if (Bytes < MapFrom) return ::operator new(Bytes == 0 ? 1 : Bytes);
  const size_t length = MappingLength(Bytes);
  if (length < Bytes) throw std::bad_alloc();
  {
    TKept& k = Kept();
    std::lock_guard<std::mutex> hold(k.Lock);
    if (k.Block != nullptr && k.Length == length) {
      k.Length = 0;
      return std::exchange(k.Block, nullptr);
    }
  }
  return MapAligned(length);
}

void Give(void* Block, size_t Bytes, size_t MapFrom) {
  if (Block == nullptr) return;
  if (Bytes < MapFrom) {
    ::operator delete(Block);
    return;
  }
  const size_t length = MappingLength(Bytes);
  void* drop = Block;
  size_t dropLength = length;
  if (length <= kKeepAtMost) {
    TKept& k = Kept();
    std::lock_guard<std::mutex> hold(k.Lock);
    // The newest block is kept: the next page is most likely the size of the last one.
    drop = std::exchange(k.Block, Block);
    dropLength = std::exchange(k.Length, length);
  }
  if (drop != nullptr) munmap(drop, dropLength);
}

void ReleaseKept() {
  TKept& k = Kept();
  void* drop = nullptr;
  size_t length = 0;
  {
    std::lock_guard<std::mutex> hold(k.Lock);
    drop = std::exchange(k.Block, nullptr);
    length = std::exchange(k.Length, 0);
  }
  if (drop != nullptr) munmap(drop, length);
}

}  // namespace platform::pixelmemory
