#include "platform/graphics/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "platform/memory/HugePages.h"

namespace platform::pixelmemory {

namespace {

constexpr size_t kHugePage = HugePageBytes;

size_t MappingLength(size_t Bytes) { return (Bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct TBlock {
  void* Start = nullptr;
  size_t Length = 0;
};

// Newest first.
struct TKept {
  std::mutex Lock;
  TBlock Blocks[KeepBlocks];
  size_t Count = 0;
  size_t Bytes = 0;
};

TKept& Kept() {
  static TKept kept;
  return kept;
}

}  // namespace

void* Take(size_t Bytes, size_t MapFrom) {
  if (Bytes < MapFrom) return ::operator new(Bytes == 0 ? 1 : Bytes);
  const size_t length = MappingLength(Bytes);
  if (length < Bytes) throw std::bad_alloc();
  {
    TKept& k = Kept();
    std::lock_guard<std::mutex> hold(k.Lock);
    for (size_t i = 0; i < k.Count; ++i) {
      if (k.Blocks[i].Length != length) continue;
      void* block = k.Blocks[i].Start;
      for (size_t j = i + 1; j < k.Count; ++j) k.Blocks[j - 1] = k.Blocks[j];
      --k.Count;
      k.Bytes -= length;
      return block;
    }
  }
  // Only the huge pages the pixels fill: a page of a thumbnail's size would otherwise clear 2 MiB on
  // its first touch for a few hundred KiB of pixels. A process that runs one job and ends holds its
  // few bitmaps briefly: there a block below a huge page is one too, which costs less to clear than
  // the faults of a few dozen small pages (a small picture converted, a page at 40 dpi).
  const size_t Huge = Bytes < kHugePage && ProcessRunsOneJob() ? length : Bytes / kHugePage * kHugePage;
  return MapHugePages(length, Huge);
}

void Give(void* Block, size_t Bytes, size_t MapFrom) {
  if (Block == nullptr) return;
  if (Bytes < MapFrom) {
    ::operator delete(Block);
    return;
  }
  const size_t length = MappingLength(Bytes);
  TBlock drop[KeepBlocks + 1];
  size_t drops = 0;
  if (length > KeepAtMost) {
    drop[drops++] = {Block, length};
  } else {
    TKept& k = Kept();
    std::lock_guard<std::mutex> hold(k.Lock);
    // The oldest go first, until the new one fits.
    while (k.Count > 0 && (k.Count == KeepBlocks || k.Bytes + length > KeepAtMost)) {
      drop[drops++] = k.Blocks[--k.Count];
      k.Bytes -= drop[drops - 1].Length;
    }
    for (size_t j = k.Count; j > 0; --j) k.Blocks[j] = k.Blocks[j - 1];
    k.Blocks[0] = {Block, length};
    ++k.Count;
    k.Bytes += length;
  }
  // Unmapped outside the lock: the system call is slow for large blocks.
  for (size_t i = 0; i < drops; ++i) munmap(drop[i].Start, drop[i].Length);
}

void ReleaseKept() {
  TKept& k = Kept();
  TBlock drop[KeepBlocks];
  size_t drops = 0;
  {
    std::lock_guard<std::mutex> hold(k.Lock);
    for (size_t i = 0; i < k.Count; ++i) drop[drops++] = k.Blocks[i];
    k.Count = 0;
    k.Bytes = 0;
  }
  for (size_t i = 0; i < drops; ++i) munmap(drop[i].Start, drop[i].Length);
}

TKeptTotals KeptTotals() {
  TKept& k = Kept();
  std::lock_guard<std::mutex> hold(k.Lock);
  return {k.Count, k.Bytes};
}

}  // namespace platform::pixelmemory
