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

}  // namespace platform
