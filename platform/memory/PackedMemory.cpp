#include "platform/memory/PackedMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/memory/HugePages.h"
#include "platform/memory/MemoryPoison.h"
#include "platform/memory/SpoolFile.h"

namespace platform {

namespace {

constexpr size_t kRun = HugePageBytes;
constexpr size_t kAlign = 64;
// A larger block would leave too much of a run behind it unused.
constexpr size_t kLargest = kRun / 4;
// Runs read through lately, kept before they are let go of whole.
constexpr size_t kRecentRuns = 8;

uint8_t* RunOf(const void* Block) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(Block) & ~uintptr_t(kRun - 1));
}

// Runs are mapped and unmapped with no lock held: mapping one in a spool makes it present, which
// takes milliseconds, and the GUI thread frees and lets go of blocks while the workers lay theirs.
class TPackedMemory {
 public:
  void* Allocate(size_t Size) {
    const size_t Rounded = (Size + kAlign - 1) & ~(kAlign - 1);
    TGone Left, Spare;  // released after the lock, declared before it
    std::unique_lock Lock(mutex_);
    if (current_ == nullptr || used_ + Rounded > kRun) {
      const std::shared_ptr<TSpoolFile> Spool = spool_;
      Lock.unlock();
      TGone Fresh = MapRun(Spool);
      Lock.lock();
      if (current_ != nullptr && used_ + Rounded <= kRun) {
        // Another thread made a run meanwhile: this one goes back.
        Spare = std::move(Fresh);
      } else {
        Register(Fresh, 0, false);
        // The run being left goes now if nothing in it lives.
        if (current_ != nullptr && runs_.find(current_)->second.Blocks == 0) Detach(current_, Left);
        current_ = Fresh.Run;
        Fresh.Run = nullptr;
        used_ = 0;
      }
    }
    uint8_t* Block = current_ + used_;
    used_ += Rounded;
    ++runs_.find(current_)->second.Blocks;
    UnpoisonMemory(Block, Size);
    return Block;
  }

  void Free(void* Block, size_t Size) {
    uint8_t* const Run = RunOf(Block);
    TGone Gone;
    std::lock_guard Lock(mutex_);
    PoisonMemory(Block, Size);
    const auto Found = runs_.find(Run);
    if (Found == runs_.end() || --Found->second.Blocks > 0) return;
    if (Run == current_)
      used_ = 0;  // the run being filled starts again from its beginning
    else
      Detach(Run, Gone);
  }

  // A run of a writer's own, held by it until it calls Leave; Spool is the spool it lies in, if any.
  uint8_t* TakeRun(TSpoolFile*& Spool) {
    std::shared_ptr<TSpoolFile> Current;
    {
      std::lock_guard Lock(mutex_);
      Current = spool_;
    }
    TGone Fresh = MapRun(Current);
    std::lock_guard Lock(mutex_);
    Register(Fresh, 1, true);
    Spool = Fresh.Spool.get();
    return std::exchange(Fresh.Run, nullptr);
  }

  // A block closed in a writer's run.
  void Closed(uint8_t* Run) {
    std::lock_guard Lock(mutex_);
    ++runs_.find(Run)->second.Blocks;
  }

  // The writer leaves its run, or a run let go of is let be: it goes now if nothing in it lives.
  void Leave(uint8_t* Run) {
    TGone Gone;
    std::lock_guard Lock(mutex_);
    const auto Found = runs_.find(Run);
    if (Found == runs_.end()) return;
    Found->second.Written = false;
    if (--Found->second.Blocks == 0) Detach(Run, Gone);
  }

  size_t Runs(bool SpooledOnly) {
    std::lock_guard Lock(mutex_);
    if (!SpooledOnly) return runs_.size();
    return size_t(
        std::count_if(runs_.begin(), runs_.end(), [](const auto& Run) { return Run.second.Spool != nullptr; }));
  }

  // A block in a spooled run was read through and is not soon needed again. Were each block let go
  // of alone, the run's large page in the file's cache would be split and dropped a piece at a time,
  // and a reader going through a row one block after another pays for that on every block. The runs
  // read lately are remembered instead, and the one read longest ago goes whole once the reader is
  // kRecentRuns runs past it; a run a writer still lays blocks in is left to the writer.
  void ReadThrough(const void* Block) {
    uint8_t* const Run = RunOf(Block);
    uint8_t* Oldest = nullptr;
    TSpoolFile* Spool = nullptr;
    {
      std::lock_guard Lock(mutex_);
      const auto Found = runs_.find(Run);
      if (Found == runs_.end() || Found->second.Spool == nullptr) return;
      if (std::find(recent_.begin(), recent_.end(), Run) != recent_.end()) return;
      Oldest = std::exchange(recent_[next_], Run);
      next_ = (next_ + 1) % kRecentRuns;
      const auto Old = Oldest != nullptr ? runs_.find(Oldest) : runs_.end();
      if (Old == runs_.end() || Old->second.Written || Oldest == current_) return;
      // Held while it is let go of, outside the lock: the system writes it out meanwhile.
      ++Old->second.Blocks;
      Spool = Old->second.Spool.get();
    }
    Spool->LetGo(Oldest, kRun);
    Leave(Oldest);
  }

  bool Spool(const std::string& Folder, uint64_t Limit, std::string* Why) {
    std::shared_ptr<TSpoolFile> File = Folder.empty() ? nullptr : TSpoolFile::Create(Folder, Limit, Why);
    std::lock_guard Lock(mutex_);
    // Runs already in a spool keep it open until they go.
    spool_ = std::move(File);
    return spool_ != nullptr || Folder.empty();
  }

 private:
  struct TRun {
    size_t Blocks = 0;                  // live in the run
    bool Written = false;               // by a writer that holds it
    std::shared_ptr<TSpoolFile> Spool;  // that the run lies in; none for anonymous memory
  };

  // A mapped run no one holds in the table: unmapped when it goes out of scope, which is after the
  // lock is let go where it is declared before the lock.
  struct TGone {
    uint8_t* Run = nullptr;
    std::shared_ptr<TSpoolFile> Spool;  // that it lies in; none for anonymous memory

    TGone() = default;
    TGone(TGone&& Other) noexcept : Run(std::exchange(Other.Run, nullptr)), Spool(std::move(Other.Spool)) {}
    TGone& operator=(TGone&& Other) noexcept {
      std::swap(Run, Other.Run);
      std::swap(Spool, Other.Spool);
      return *this;
    }
    ~TGone() {
      if (Run == nullptr) return;
      // Whatever the system maps here next starts addressable.
      UnpoisonMemory(Run, kRun);
      if (Spool != nullptr)
        Spool->Unmap(Run, kRun);
      else
        munmap(Run, kRun);
    }
  };

  // A fresh run, in Spool where there is one with room, else in anonymous memory. No lock is held.
  static TGone MapRun(const std::shared_ptr<TSpoolFile>& Spool) {
    TGone Fresh;
    if (Spool != nullptr) {
      Fresh.Run = static_cast<uint8_t*>(Spool->Map(kRun, kRun));
      if (Fresh.Run != nullptr) Fresh.Spool = Spool;
    }
    if (Fresh.Run == nullptr) Fresh.Run = static_cast<uint8_t*>(MapHugePages(kRun, kRun));
    PoisonMemory(Fresh.Run, kRun);
    return Fresh;
  }

  // Enters a fresh run in the table, counted as holding Blocks blocks; on failure it stays with
  // Fresh, to go when Fresh does. The lock is held.
  void Register(const TGone& Fresh, size_t Blocks, bool Written) {
    runs_.emplace(Fresh.Run, TRun{Blocks, Written, Fresh.Spool});
  }

  // Takes a run out of the table into Gone, which unmaps it. The lock is held.
  void Detach(uint8_t* Run, TGone& Gone) {
    const auto Found = runs_.find(Run);
    Gone.Spool = std::move(Found->second.Spool);
    Gone.Run = Run;
    runs_.erase(Found);
    std::replace(recent_.begin(), recent_.end(), Run, static_cast<uint8_t*>(nullptr));
  }

  std::mutex mutex_;
  // The runs, by their start.
  std::unordered_map<uint8_t*, TRun> runs_;
  std::shared_ptr<TSpoolFile> spool_;           // where new runs are laid; none: anonymous memory
  uint8_t* current_ = nullptr;                  // the run new blocks are laid in
  size_t used_ = 0;                             // of the current run
  std::array<uint8_t*, kRecentRuns> recent_{};  // runs read through lately, oldest at next_
  size_t next_ = 0;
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

size_t PackedMemoryRuns() { return Packed().Runs(false); }

size_t PackedMemorySpooledRuns() { return Packed().Runs(true); }

bool SpoolPackedMemory(const std::string& Folder, std::string* Why, uint64_t Limit) {
  return Packed().Spool(Folder, Limit, Why);
}

void LetGoOfPackedMemory(const void* Block, size_t Size) {
  if (Block != nullptr && Size > 0) Packed().ReadThrough(Block);
}

TPackedWriter::~TPackedWriter() { LeaveRun(); }

void TPackedWriter::LeaveRun() {
  if (run_ == nullptr) return;
  // Nothing more is laid here: every block in it is complete. The run is let go of whole, once: its
  // pages may be large ones of the file's cache.
  if (spool_ != nullptr) spool_->LetGo(run_, kRun);
  Packed().Leave(run_);
  run_ = nullptr;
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
    TSpoolFile* Spool = nullptr;
    uint8_t* const Fresh = Packed().TakeRun(Spool);
    if (Block != nullptr) {
      UnpoisonMemory(Fresh, Kept);
      std::memcpy(Fresh, Block, Kept);
      PoisonMemory(Block, room_);
    }
    LeaveRun();
    run_ = Fresh;
    spool_ = Spool;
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
