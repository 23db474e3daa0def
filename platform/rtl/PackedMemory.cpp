#include "platform/rtl/PackedMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/HugePages.h"
#include "platform/rtl/MemoryPoison.h"

namespace platform {

namespace {

constexpr size_t kRun = HugePageBytes;
constexpr size_t kAlign = 64;
// A larger block would leave too much of a run behind it unused.
constexpr size_t kLargest = kRun / 4;

class TPackedMemory {
 public:
  void* Allocate(size_t Size) {
    const size_t Rounded = (Size + kAlign - 1) & ~(kAlign - 1);
    std::lock_guard Lock(mutex_);
    if (current_ == nullptr || used_ + Rounded > kRun) {
      uint8_t* Fresh = MapCounted(0);
      // The run being left goes now if nothing in it lives.
      if (current_ != nullptr && runs_.find(current_)->second == 0) Unmap(current_);
      current_ = Fresh;
      used_ = 0;
    }
    uint8_t* Block = current_ + used_;
    used_ += Rounded;
    ++runs_[current_];
    UnpoisonMemory(Block, Size);
    return Block;
  }

  void Free(void* Block, size_t Size) {
    auto* Run = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(Block) & ~uintptr_t(kRun - 1));
    std::lock_guard Lock(mutex_);
    PoisonMemory(Block, Size);
    const auto Found = runs_.find(Run);
    if (Found == runs_.end() || --Found->second > 0) return;
    if (Run == current_)
      used_ = 0;  // the run being filled starts again from its beginning
    else
      Unmap(Run);
  }

  // A run of a writer's own, held by it until it calls Leave.
  uint8_t* TakeRun() {
    std::lock_guard Lock(mutex_);
    return MapCounted(1);
  }

  // A block closed in a writer's run.
  void Closed(uint8_t* Run) {
    std::lock_guard Lock(mutex_);
    ++runs_[Run];
  }

  // The writer leaves its run: it goes now if nothing in it lives.
  void Leave(uint8_t* Run) {
    std::lock_guard Lock(mutex_);
    const auto Found = runs_.find(Run);
    if (Found != runs_.end() && --Found->second == 0) Unmap(Run);
  }

  size_t Runs() {
    std::lock_guard Lock(mutex_);
    return runs_.size();
  }

 private:
  // A fresh run, counted as holding Count blocks. The lock is held.
  uint8_t* MapCounted(size_t Count) {
    uint8_t* Fresh = MapRun();
    try {
      runs_.emplace(Fresh, Count);
    } catch (...) {
      Unmap(Fresh);
      throw;
    }
    return Fresh;
  }

  static uint8_t* MapRun() {
    auto* Run = static_cast<uint8_t*>(MapHugePages(kRun, kRun));
    PoisonMemory(Run, kRun);
    return Run;
  }

  void Unmap(uint8_t* Run) {
    runs_.erase(Run);
    // Whatever the system maps here next starts addressable.
    UnpoisonMemory(Run, kRun);
    munmap(Run, kRun);
  }

  std::mutex mutex_;
  // Live blocks of each run, by the run's start.
  std::unordered_map<uint8_t*, size_t> runs_;
  uint8_t* current_ = nullptr;  // the run new blocks are laid in
  size_t used_ = 0;             // of the current run
};

TPackedMemory& Packed() {
  // Never destroyed: streams still freed during the program's exit find it.
  static TPackedMemory* const Memory = new TPackedMemory;
  return *Memory;
}

}  // namespace

bool PackedMemoryTakes(size_t Size) { return Size > 0 && Size <= kLargest; }

void* AllocatePackedMemory(size_t Size) { return Packed().Allocate(Size); }

void FreePackedMemory(void* Block, size_t Size) {
  if (Block != nullptr) Packed().Free(Block, Size);
}

size_t PackedMemoryRuns() { return Packed().Runs(); }

TPackedWriter::~TPackedWriter() {
  if (run_ != nullptr) Packed().Leave(run_);
}

uint8_t* TPackedWriter::Open(uint8_t* Block, size_t Kept, size_t Need, size_t& Room) {
  if (Need > kLargest) {
    Close(Block, 0);
    Room = 0;
    return nullptr;
  }
  if (Block != nullptr && Need <= room_) {
    Room = room_;
    return Block;
  }
  if (run_ == nullptr || kRun - used_ < Need) {
    // The rest of the run is too short: this block and the next go to a fresh one, and the bytes
    // written so far move there once, a cost the blocks laid after it share.
    uint8_t* const Fresh = Packed().TakeRun();
    if (Block != nullptr) {
      UnpoisonMemory(Fresh, Kept);
      std::memcpy(Fresh, Block, Kept);
      PoisonMemory(Block, room_);
    }
    if (run_ != nullptr) Packed().Leave(run_);
    run_ = Fresh;
    used_ = 0;
  }
  room_ = std::min(kRun - used_, kLargest);
  UnpoisonMemory(run_ + used_, room_);
  Room = room_;
  return run_ + used_;
}

void TPackedWriter::Close(uint8_t* Block, size_t Size) {
  if (Block == nullptr || room_ == 0) return;
  PoisonMemory(Block + Size, room_ - Size);
  room_ = 0;
  if (Size == 0) return;
  Packed().Closed(run_);
  used_ += (Size + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace platform
