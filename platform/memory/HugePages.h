// Anonymous memory mapped on a huge page's boundary and asked for transparent huge pages: touched
// for the first time, it costs one page fault for every 2 MiB instead of one for every 4 KiB, and in
// a virtual machine each of those faults costs more than most of the work done in the memory.
#pragma once

#include <cstddef>

namespace platform {

constexpr size_t HugePageBytes = size_t(2) << 20;

// Length bytes (a multiple of HugePageBytes) starting on a HugePageBytes boundary, read and write,
// the first Huge bytes of them asked for huge pages (only a wish: where the system has none, the
// memory is ordinary and works the same). Raises std::bad_alloc when the system gives no memory.
// Given back with munmap.
void* MapHugePages(size_t Length, size_t Huge);

// For a process that runs one job and ends (a command, a benchmark), called first thing in main,
// before any thread starts: memory the process frees stays with it for its later allocations instead
// of going back to the system (where the next allocation would touch it afresh, a fault a page), the
// heap takes allocations up to 8 MiB, and its next HeapBytes are asked for huge pages, so that the
// heap grows at a fault per 2 MiB instead of 512. Larger blocks (reserved room that is mostly never
// written, a cache taken whole) are mapped on their own, where only the pages written cost memory.
// The cost is resident memory in 2 MiB steps: a few megabytes more for a page's render. Other
// threads' allocations are left as they are, and a sanitizer's heap too.
void KeepProcessMemory(size_t HeapBytes = size_t(64) << 20);

// Whether KeepProcessMemory was called: the process runs one job and ends, so that its time counts
// for more than the memory it holds meanwhile.
bool ProcessRunsOneJob();

}  // namespace platform
