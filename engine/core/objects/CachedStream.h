// Streams in front of a file for direct access: a read-only view that keeps the blocks it read,
// so that the many small reads (one per object, the cross-reference sections, the header) cost one
// system call per block instead of a seek and a read each; and an output that gathers small writes
// (one per object) into large ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace engine {

class TPDFCachedInputStream : public platform::TStream {
 public:
  // Blocks of BlockSize bytes aligned on multiples of it; at most MaxBlocks are held (the least
  // recently used one is dropped first), so the memory held never exceeds their product. The
  // size of Source is taken once: the view does not follow a source that grows or shrinks.
  explicit TPDFCachedInputStream(platform::TStream& Source, int32_t BlockSize = 64 * 1024, int32_t MaxBlocks = 32);

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;  // read-only: writes nothing
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }

  // Up to Count bytes from Position into Buffer, without moving the stream's position; how many
  // were copied (fewer only at the end of the data or when the source fails to deliver them).
  int64_t ReadAt(int64_t Position, char* Buffer, int64_t Count);
  // Count bytes from Position as a string, clipped to the data.
  std::string ReadString(int64_t Position, int64_t Count);

 private:
  struct TBlock {
    int64_t Index = -1;
    uint64_t LastUse = 0;
    std::string Data;  // the buffer; its first Size bytes hold the block
    int64_t Size = 0;  // fewer than BlockSize only for the last block (or after a short read)
  };
  const TBlock* Fetch(int64_t Index);
  int64_t ReadDirect(int64_t Position, char* Buffer, int64_t Count);

  platform::TStream* source_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  int32_t blockSize_;
  int32_t maxBlocks_;
  uint64_t clock_ = 0;
  std::vector<TBlock> blocks_;
  int32_t last_ = -1;  // the block used last: most reads fall into it again
};

// Writes go to Target in chunks of at least BufferSize bytes (larger writes pass at once after
// what is held); Position is counted here, so asking for it costs no system call. Flush before
// Target is closed or read: a failed write raises EWriteError there. The destructor flushes
// whatever is left and swallows a failure (a caller that wants to know calls Flush).
class TPDFBufferedOutputStream : public platform::TStream {
 public:
  explicit TPDFBufferedOutputStream(platform::TStream& Target, size_t BufferSize = 256 * 1024);
  ~TPDFBufferedOutputStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;  // write-only: reads nothing
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Seeking anywhere but to the current position flushes first and moves Target.
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  int64_t Size() override;
  void Flush();

 private:
  platform::TStream* target_;
  std::string buffer_;
  size_t limit_;
  int64_t base_ = -1;  // Target's position where buffer_ begins; -1 until first asked
  int64_t Base();
};

}  // namespace engine
