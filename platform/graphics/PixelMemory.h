// Memory for the pixels of page bitmaps. A page at 300 dpi is tens of megabytes that are written
// once and then read: taken from the heap, every 4 KiB of it costs a page fault on first touch, and
// in a virtual machine that fault costs more than drawing the page. A page's block is mapped on its
// own, aligned to and rounded up to 2 MiB, and asked for transparent huge pages, so that first touch
// costs one fault per 2 MiB. The last few blocks freed are kept for the next ones of their size, so
// that pages rendered one after another in a process reuse memory that is already mapped. Other
// bitmaps stay on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/memory/UnclearedAllocator.h"

namespace platform {

namespace pixelmemory {

// A page's work bitmap is one per render and lives as long as the render: mapped from this size
// up, since a huge page costs less to touch than even a few dozen small ones.
constexpr size_t PagePixelBlock = size_t(256) << 10;
// The MapFrom of ordinary bitmaps: nothing is mapped.
constexpr size_t NeverMapped = size_t(-1);
// Freed blocks kept for reuse: enough for every thread that renders pages one after another (the
// thumbnail workers, up to 8, each between two pages, and as many again for other sizes: a page,
// its thumbnail, the next document's page) and never more than KeepAtMost bytes, so that a page
// rendered at the size limit is not held on to. With fewer than the threads, blocks go back to the
// system and are mapped and touched afresh for nearly every page.
constexpr size_t KeepBlocks = 16;
constexpr size_t KeepAtMost = size_t(128) << 20;

// Raise std::bad_alloc when no memory is left. Give takes the MapFrom its block was taken with.
void* Take(size_t Bytes, size_t MapFrom);
void Give(void* Block, size_t Bytes, size_t MapFrom);
// Drops the kept blocks, giving their memory back to the system.
void ReleaseKept();

// The blocks kept for reuse at this moment and their mapped bytes.
struct TKeptTotals {
  size_t Blocks = 0;
  size_t Bytes = 0;
};
TKeptTotals KeptTotals();

}  // namespace pixelmemory

// A std::allocator for pixel bytes: elements are left uninitialised when a container grows (the
// bitmap fills or overwrites every byte it makes); blocks from MapFrom bytes up come from
// pixelmemory's mappings. The allocator travels with its block, so the block goes back the way it
// came.
template <class T>
struct TPixelAllocator : TUnclearedConstruction {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  size_t MapFrom = pixelmemory::NeverMapped;
  TPixelAllocator() noexcept = default;
  explicit TPixelAllocator(size_t AMapFrom) noexcept : MapFrom(AMapFrom) {}
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>& Other) noexcept : MapFrom(Other.MapFrom) {}
  T* allocate(size_t N) {
    if (N > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(pixelmemory::Take(N * sizeof(T), MapFrom));
  }
  void deallocate(T* P, size_t N) noexcept { pixelmemory::Give(P, N * sizeof(T), MapFrom); }
  // Copies start with the default: a copy of a page is an ordinary bitmap.
  TPixelAllocator select_on_container_copy_construction() const noexcept { return TPixelAllocator(); }
  template <class U>
  bool operator==(const TPixelAllocator<U>& Other) const noexcept {
    return MapFrom == Other.MapFrom;
  }
};

using TPixelBytes = std::vector<uint8_t, TPixelAllocator<uint8_t>>;

}  // namespace platform
