#include "platform/memory/HugePages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform {

namespace {

std::atomic<bool> gOneJob{false};

}  // namespace

bool ProcessRunsOneJob() { return gOneJob.load(std::memory_order_relaxed); }

void* MapHugePages(size_t Length, size_t Huge) {
  // Over-map by one huge page, then cut the ends so that the block starts on a boundary.
  void* raw = mmap(nullptr, Length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + Length, end = start + Length + HugePageBytes;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  if (Huge > 0) madvise(block, Huge < Length ? Huge : Length, MADV_HUGEPAGE);
#endif
  return block;
}

void KeepProcessMemory(size_t HeapBytes) {
  gOneJob.store(true, std::memory_order_relaxed);
  constexpr int kHeapLimit = 8 << 20;
  mallopt(M_MMAP_THRESHOLD, kHeapLimit);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  if (HeapBytes == 0 || HeapBytes > size_t(1) << 30) return;
  // One allocation larger than all the free memory the heap holds makes it grow, by HeapBytes more
  // than the allocation; freed, it leaves all of that as the heap's free top, kept (the trim
  // threshold) and advised for huge pages. Without a heap that grows, nothing is advised.
  const struct mallinfo2 Info = mallinfo2();
  const size_t held = Info.fordblks;
  if (held + 1 >= size_t(kHeapLimit)) return;
  mallopt(M_TOP_PAD, int(HeapBytes));
  auto* const before = static_cast<char*>(sbrk(0));
  void* volatile grown = std::malloc(held + 1);  // volatile: an allocation freed unused may be left out
  auto* const after = static_cast<char*>(sbrk(0));
  std::free(grown);
  mallopt(M_TOP_PAD, 128 << 10);  // the library's own padding for later growth
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(before) + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(after);
#ifdef MADV_HUGEPAGE
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
