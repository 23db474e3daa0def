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

namespace platform {

// Whether a block of Size bytes is packed (larger ones, and none, are left to the heap).
bool PackedMemoryTakes(size_t Size);
// A block of Size bytes, aligned to 64; Size must be one PackedMemoryTakes accepts. Raises
// std::bad_alloc when the system gives no memory.
void* AllocatePackedMemory(size_t Size);
// Frees a block AllocatePackedMemory gave, with the Size it was asked for, or one a TPackedWriter
// closed, with the Size it was closed at.
void FreePackedMemory(void* Block, size_t Size);
// The runs held at this moment.
size_t PackedMemoryRuns();

// Lays blocks one after another in a run of its own, each written in place and closed at the size
// it came to: bytes made in pieces (a page a worker writes) are packed where they are written
// instead of copied there once complete. One block is open at a time, and one thread uses a writer.
// A block that outgrows the rest of the run moves once to a fresh run; one that outgrows what
// PackedMemoryTakes accepts is not packed. A closed block is freed by FreePackedMemory.
class TPackedWriter {
 public:
  TPackedWriter() = default;
  // Leaves its run: the blocks closed there live on.
  ~TPackedWriter();
  TPackedWriter(const TPackedWriter&) = delete;
  TPackedWriter& operator=(const TPackedWriter&) = delete;

  // Room for at least Need bytes in the open block: opens one when Block is null, else moves the
  // open Block, of which the first Kept bytes are written, to a fresh run when its room is short.
  // Returns the block and sets Room to its room; null, with nothing opened and the open block
  // given back, when Need is more than a packed block may hold. Raises std::bad_alloc when the
  // system gives no memory (the open block is then still open).
  uint8_t* Open(uint8_t* Block, size_t Kept, size_t Need, size_t& Room);
  // Closes the open block at Size bytes; at none it is given back.
  void Close(uint8_t* Block, size_t Size);

 private:
  uint8_t* run_ = nullptr;  // held while this writer lays blocks in it
  size_t used_ = 0;         // of run_, by closed blocks
  size_t room_ = 0;         // of the open block; 0 when none is open
};

}  // namespace platform
