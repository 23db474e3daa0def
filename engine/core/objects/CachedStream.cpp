/*
 * Puts block caching in front of a source's reads and gathers small writes before they reach a
 * target. On the input side, Read and ReadString go through ReadAt, which clips to the size taken
 * at construction and copies out of the blocks Fetch supplies. On the output side, the logical
 * position is base_ plus the bytes held in buffer_, and Flush turns held bytes into target bytes
 * without changing that sum. Neither class owns the stream it wraps, so that stream must outlive
 * it.
 */
#include "engine/core/objects/CachedStream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace engine {

TPDFCachedInputStream::TPDFCachedInputStream(platform::TStream& Source, int32_t BlockSize, int32_t MaxBlocks)
    : source_(&Source), blockSize_(std::max(BlockSize, 512)), maxBlocks_(std::max(MaxBlocks, 2)) {
  size_ = std::max<int64_t>(Source.Size(), 0);
}

int32_t TPDFCachedInputStream::Write(const void*, int32_t) { return 0; }

int64_t TPDFCachedInputStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  int64_t Base = 0;
  if (Origin == platform::TSeekOrigin::soCurrent) Base = pos_;
  if (Origin == platform::TSeekOrigin::soEnd) Base = size_;
  // The sum is tested before it is formed, because signed overflow is undefined. A refused seek
  // leaves pos_ as it was; a position beyond the end is accepted, and reads there return 0.
  if ((Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset) || Base + Offset < 0) return -1;
  pos_ = Base + Offset;
  return pos_;
}

int32_t TPDFCachedInputStream::Read(void* Buffer, int32_t Count) {
  const int64_t Got = ReadAt(pos_, static_cast<char*>(Buffer), Count);
  pos_ += Got;
  return static_cast<int32_t>(Got);
}

int64_t TPDFCachedInputStream::ReadDirect(int64_t Position, char* Buffer, int64_t Count) {
  int64_t Got = 0;
  // Each direct read seeks first, so nothing here depends on where the source was left.
  if (source_->Seek(Position, platform::TSeekOrigin::soBeginning) != Position) return 0;
  while (Got < Count) {
    // Read takes a 32-bit count, so longer requests are split into pieces of at most 1 GiB.
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(Count - Got, int64_t(1) << 30));
    const int32_t R = source_->Read(Buffer + Got, Want);
    if (R <= 0) break;
    Got += R;
  }
  return Got;
}

// The pointer returned holds only until the next Fetch, which may reuse the slot or reallocate
// blocks_ while it grows.
const TPDFCachedInputStream::TBlock* TPDFCachedInputStream::Fetch(int64_t Index) {
  ++clock_;
  if (last_ >= 0 && blocks_[static_cast<size_t>(last_)].Index == Index) {
    blocks_[static_cast<size_t>(last_)].LastUse = clock_;
    return &blocks_[static_cast<size_t>(last_)];
  }
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].Index == Index) {
      blocks_[i].LastUse = clock_;
      last_ = static_cast<int32_t>(i);
      return &blocks_[i];
    }
  }
  size_t Slot = blocks_.size();
  if (static_cast<int32_t>(blocks_.size()) >= maxBlocks_) {
    Slot = 0;
    // clock_ rises with each Fetch, so the smallest LastUse marks the block unused for longest.
    for (size_t i = 1; i < blocks_.size(); ++i)
      if (blocks_[i].LastUse < blocks_[Slot].LastUse) Slot = i;
  } else {
    blocks_.emplace_back();
  }
  TBlock& B = blocks_[Slot];
  // Emptied first: a read that fails leaves no block that claims bytes it does not hold.
  B.Index = -1;
  last_ = -1;
  B.Size = 0;
  const int64_t Start = Index * blockSize_;
  const int64_t Want = std::min<int64_t>(blockSize_, size_ - Start);
  // The buffer keeps its size from block to block: it is filled, never cleared first.
  if (static_cast<int64_t>(B.Data.size()) < Want) B.Data.resize(static_cast<size_t>(Want));
  B.Size = Want > 0 ? ReadDirect(Start, B.Data.data(), Want) : 0;
  // A short block is kept under its index too: later reads of its missing bytes stop in ReadAt
  // without asking the source again while it stays cached.
  B.Index = Index;
  B.LastUse = clock_;
  last_ = static_cast<int32_t>(Slot);
  return &B;
}

int64_t TPDFCachedInputStream::ReadAt(int64_t Position, char* Buffer, int64_t Count) {
  if (Position < 0 || Count <= 0 || Position >= size_) return 0;
  Count = std::min(Count, size_ - Position);
  // Large reads (stream data) go straight to the source: they would only push out the blocks that
  // the small reads around them share.
  if (Count > blockSize_) return ReadDirect(Position, Buffer, Count);
  int64_t Done = 0;
  while (Done < Count) {
    const int64_t At = Position + Done;
    const TBlock* B = Fetch(At / blockSize_);
    // With 65536-byte blocks, 10 bytes at 65530 take 6 from block 0 (Inside 65530, Have 6), then 4
    // from block 1 at Inside 0.
    const int64_t Inside = At - B->Index * blockSize_;
    const int64_t Have = B->Size - Inside;
    if (Have <= 0) break;  // the source delivered less than its size promised
    const int64_t Take = std::min(Have, Count - Done);
    std::memcpy(Buffer + Done, B->Data.data() + Inside, static_cast<size_t>(Take));
    Done += Take;
  }
  return Done;
}

std::string TPDFCachedInputStream::ReadString(int64_t Position, int64_t Count) {
  if (Position < 0 || Count <= 0 || Position >= size_) return std::string();
  Count = std::min(Count, size_ - Position);
  std::string S(static_cast<size_t>(Count), '\0');
  S.resize(static_cast<size_t>(ReadAt(Position, S.data(), Count)));
  return S;
}

// =============================================================================== output

TPDFBufferedOutputStream::TPDFBufferedOutputStream(platform::TStream& Target, size_t BufferSize)
    : target_(&Target), limit_(std::max<size_t>(BufferSize, 4096)) {}

TPDFBufferedOutputStream::~TPDFBufferedOutputStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot raise; callers that need to know call Flush themselves.
  }
}

int32_t TPDFBufferedOutputStream::Read(void*, int32_t) { return 0; }

int64_t TPDFBufferedOutputStream::Base() {
  // A failed seek counts as position 0, which also keeps base_ off the negative mark for not yet
  // asked.
  if (base_ < 0) base_ = std::max<int64_t>(target_->Seek(0, platform::TSeekOrigin::soCurrent), 0);
  return base_;
}

void TPDFBufferedOutputStream::Flush() {
  if (buffer_.empty()) return;
  Base();
  const int64_t Count = static_cast<int64_t>(buffer_.size());
  // Whatever happens, the bytes held are handed over once: a failed write is not repeated by the
  // destructor.
  std::string Out;
  Out.swap(buffer_);
  // Moves on by exactly what left buffer_, so the position reported by Seek stays the same across
  // a flush.
  base_ += Count;
  target_->WriteBuffer(Out.data(), Count);
}

int32_t TPDFBufferedOutputStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  Base();
  // With a limit of 4096 and 4000 bytes held, a write of 200 flushes the 4000 and is then held
  // itself; a write of 5000 goes straight to the target after them, which keeps the byte order.
  if (buffer_.size() + static_cast<size_t>(Count) > limit_) {
    Flush();
    if (static_cast<size_t>(Count) >= limit_) {
      base_ += Count;
      target_->WriteBuffer(Buffer, Count);
      return Count;
    }
  }
  // Flush swaps the storage away with the bytes, so the capacity is reserved again here.
  if (buffer_.capacity() < limit_) buffer_.reserve(limit_);
  buffer_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  return Count;
}

int64_t TPDFBufferedOutputStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  if (Offset == 0 && Origin == platform::TSeekOrigin::soCurrent) return Base() + static_cast<int64_t>(buffer_.size());
  Flush();
  // A negative result puts base_ back to its unasked state, and the next Base() asks the target
  // again.
  base_ = target_->Seek(Offset, Origin);
  return base_;
}

int64_t TPDFBufferedOutputStream::Size() {
  // Held bytes are not part of the target's size until they are written.
  Flush();
  return target_->Size();
}

}  // namespace engine
