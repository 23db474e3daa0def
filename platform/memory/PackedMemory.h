// Memory for bytes that are kept long and in large numbers, such as the pages of an open document
// (each a one-page PDF and its picture: hundreds of megabytes for a long manual). Blocks are packed
// one after the other into runs of one huge page each (HugePages.h): holding them costs a few
// hundred page faults instead of one for every 4 KiB, which in a virtual machine is a large part of
// what making them costs. A run goes back to the system when its last block is freed, so blocks
// freed out of order may each keep a run alive: this is for bytes written once and mostly freed
// together, not for buffers that come and go.
//
// With a spool (SpoolPackedMemory), runs are laid in a file of the process's own instead, mapped at
// the same kind of address: a block a writer has closed may then be written out and dropped from
// memory by the system, and is read back from the file where it lies when used, so that the pages of
// a long document need not stay resident. Where the spool cannot be had or the disk has no room for
// another run, runs are anonymous memory as without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace platform {

class TSpoolFile;

// Whether a block of Size bytes is packed (larger ones, and none, are left to the heap).
bool PackedMemoryTakes(size_t Size);
// A block of Size bytes, aligned to 64; Size must be one PackedMemoryTakes accepts. Raises
// std::bad_alloc when the system gives no memory.
void* AllocatePackedMemory(size_t Size);
// Frees a block AllocatePackedMemory gave, with the Size it was asked for, or one a TPackedWriter
// closed, with the Size it was closed at.
void FreePackedMemory(void* Block, size_t Size);
// The runs held at this moment, and those of them that lie in a spool.
size_t PackedMemoryRuns();
size_t PackedMemorySpooledRuns();
// Runs made from here on lie in a new spool file in Folder (a folder of the user's own, in the
// user's cache rather than a temp folder that may be memory itself), which holds at most Limit bytes;
// an empty Folder ends spooling. Runs made before keep where they lie. False when the file cannot
// be made, with the reason in Why: runs are then anonymous memory.
bool SpoolPackedMemory(const std::string& Folder, std::string* Why = nullptr,
                       uint64_t Limit = std::numeric_limits<uint64_t>::max());

// The bytes of a block that lies in a spool were read through and are not needed soon: the system
// may write them out and drop them from memory, a run at a time once the reader has moved a few runs
// on; they read back as they were. Elsewhere nothing is done.
void LetGoOfPackedMemory(const void* Block, size_t Size);

// Lays blocks one after another in a run of its own, each written in place and closed at the size
// it came to: bytes made in pieces (a page a worker writes) are packed where they are written
// instead of copied there once complete. One block is open at a time, and one thread uses a writer.
// A block that outgrows the rest of the run moves once to a fresh run; one that outgrows what
// PackedMemoryTakes accepts is not packed. A closed block is freed by FreePackedMemory. In a spool,
// the blocks of a run the writer has left may be written out and dropped from memory.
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
  // Gives its run up, letting go of what is left of it in a spool.
  void LeaveRun();

  uint8_t* run_ = nullptr;       // held while this writer lays blocks in it
  TSpoolFile* spool_ = nullptr;  // that run_ lies in, if any
  size_t used_ = 0;              // of run_, by closed blocks
  size_t room_ = 0;              // of the open block; 0 when none is open
};

}  // namespace platform
