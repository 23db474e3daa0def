// Memory for bytes that are kept long and in large numbers, such as the pages of an open document
// (each a one-page PDF and its picture: hundreds of megabytes for a long manual). Blocks are packed
// one after the other into runs of one huge page each (HugePages.h): holding them costs a few
// hundred page faults instead of one for every 4 KiB, which in a virtual machine is a large part of
// what making them costs. A run goes back to the system when its last block is freed, so blocks
// freed out of order may each keep a run alive: this is for bytes written once and mostly freed
// together, not for buffers that come and go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/rtl/UnclearedAllocator.h"

namespace platform {

// Whether a block of Size bytes is packed (larger ones, and none, are left to the heap).
bool PackedMemoryTakes(size_t Size);
// A block of Size bytes, aligned to 64; Size must be one PackedMemoryTakes accepts. Raises
// std::bad_alloc when the system gives no memory.
void* AllocatePackedMemory(size_t Size);
// Frees a block AllocatePackedMemory gave, with the Size it was asked for.
void FreePackedMemory(void* Block, size_t Size);
// The runs held at this moment.
size_t PackedMemoryRuns();

// An allocator for byte containers that can pack their bytes: Packed chooses, and the choice
// travels with the bytes when a container is moved. Elements are made uncleared.
struct TPackedBytesAllocator : TUnclearedConstruction {
  using value_type = uint8_t;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;
  // Bytes only.
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, uint8_t>);
    using other = TPackedBytesAllocator;
  };

  bool Packed = false;

  TPackedBytesAllocator() = default;
  explicit TPackedBytesAllocator(bool InPacked) : Packed(InPacked) {}
  // A copy of a container starts on the heap.
  TPackedBytesAllocator select_on_container_copy_construction() const { return {}; }

  uint8_t* allocate(size_t Count) {
    if (Packed && PackedMemoryTakes(Count)) return static_cast<uint8_t*>(AllocatePackedMemory(Count));
    return static_cast<uint8_t*>(::operator new(Count));
  }
  void deallocate(uint8_t* Block, size_t Count) noexcept {
    if (Packed && PackedMemoryTakes(Count))
      FreePackedMemory(Block, Count);
    else
      ::operator delete(Block);
  }
  bool operator==(const TPackedBytesAllocator& Other) const { return Packed == Other.Packed; }
};

}  // namespace platform
