#include "platform/rtl/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {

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

}  // namespace platform
