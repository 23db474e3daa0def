#include "platform/memory/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void PrefaultForWrite(void* Data, size_t Size) {
#ifdef MADV_POPULATE_WRITE
  // Below a few pages the call costs about what the faults it saves do.
  constexpr size_t kLeast = size_t(64) << 10;
  if (Data == nullptr || Size < kLeast) return;
  static const uintptr_t Page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t Start = (reinterpret_cast<uintptr_t>(Data) + Page - 1) & ~(Page - 1);
  const uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Size) & ~(Page - 1);
  if (End > Start) madvise(reinterpret_cast<void*>(Start), End - Start, MADV_POPULATE_WRITE);
#else
  (void)Data;
  (void)Size;
#endif
}

}  // namespace platform
