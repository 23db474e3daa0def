// Marks memory that a pool of our own holds but has not handed out, so AddressSanitizer builds
// report a read or write there as they would one past a heap block; in other builds these do nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QM_MEMORY_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_MEMORY_POISON 1
#endif
#endif
#ifdef QM_MEMORY_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

inline void PoisonMemory([[maybe_unused]] const void* At, [[maybe_unused]] size_t Count) {
#ifdef QM_MEMORY_POISON
  ASAN_POISON_MEMORY_REGION(At, Count);
#endif
}

inline void UnpoisonMemory([[maybe_unused]] const void* At, [[maybe_unused]] size_t Count) {
#ifdef QM_MEMORY_POISON
  ASAN_UNPOISON_MEMORY_REGION(At, Count);
#endif
}

}  // namespace platform
