#include "platform/rtl/PackedMemory.h"

#include <sys/mman.h>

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
      uint8_t* Fresh = MapRun();
      try {
        runs_.emplace(Fresh, 0);
      } catch (...) {
        Unmap(Fresh);
        throw;
      }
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

  size_t Runs() {
    std::lock_guard Lock(mutex_);
    return runs_.size();
  }

 private:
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

}  // namespace platform
