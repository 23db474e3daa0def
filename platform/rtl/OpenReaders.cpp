#include "platform/rtl/OpenReaders.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct TReaders {
  std::mutex Mutex;
  std::vector<TOpenReader*> List;
};

TReaders& Readers() {
  static TReaders* Shared = new TReaders;  // never freed: readers may outlive static data
  return *Shared;
}

bool SameTime(const struct timespec& A, const struct timespec& B) {
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

}  // namespace

TOpenReader::TOpenReader(int Fd, std::string FileName, const struct stat* Seen)
    : fd_(Fd), fileName_(std::move(FileName)) {
  struct stat Now {};
  if (Seen == nullptr && ::fstat(fd_, &Now) == 0) Seen = &Now;
  if (Seen != nullptr) seen_ = {Seen->st_dev, Seen->st_ino, Seen->st_size, Seen->st_mtim};
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  R.List.push_back(this);
}

TOpenReader::~TOpenReader() {
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  const auto Found = std::find(R.List.begin(), R.List.end(), this);
  if (Found != R.List.end()) R.List.erase(Found);
}

// The same file with the same bytes: the same size, written last at the same moment (a writer moves
// the modification time before its first byte goes in). The change time is not asked: it moves as
// well when the file is only renamed, given another name or another mode, or loses a name to a
// save renamed over it, none of which changes a byte a reader reads.
bool TOpenReader::Is(const struct stat& Now) const {
  return Now.st_dev == seen_.Device && Now.st_ino == seen_.Inode && Now.st_size == seen_.Size &&
         SameTime(Now.st_mtim, seen_.Modified);
}

bool TOpenReader::Unchanged() const {
  const uint8_t State = state_.load(std::memory_order_acquire);
  if (State != kWatched) return State == kPrivate;
  struct stat Now;
  // A descriptor that cannot be asked about is no evidence of a change; its reads say what it has.
  if (::fstat(fd_, &Now) != 0 || Is(Now)) return true;
  uint8_t Expected = kWatched;
  if (state_.compare_exchange_strong(Expected, kChanged, std::memory_order_acq_rel)) return false;
  // Pointed at a private copy meanwhile: the copy is the file as it was.
  return Expected == kPrivate;
}

std::string TOpenReader::ChangedReason() const {
  return "\"" + fileName_ + "\" was changed by another program since it was opened";
}

int ForEachReaderOf(const struct stat& File, const std::function<int(int Fd)>& Each) {
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  for (TOpenReader* Reader : R.List) {
    struct stat St;
    if (Reader->state_.load(std::memory_order_acquire) != TOpenReader::kWatched || ::fstat(Reader->fd_, &St) != 0 ||
        St.st_dev != File.st_dev || St.st_ino != File.st_ino)
      continue;
    if (!Reader->Is(File)) {
      uint8_t Expected = TOpenReader::kWatched;
      Reader->state_.compare_exchange_strong(Expected, TOpenReader::kChanged, std::memory_order_acq_rel);
      continue;
    }
    // Settled before the descriptor is pointed at the copy, so that a read on another thread meanwhile
    // does not take the copy for a change.
    Reader->state_.store(TOpenReader::kPrivate, std::memory_order_release);
    if (const int Answer = Each(Reader->fd_); Answer != 0) {
      Reader->state_.store(TOpenReader::kWatched, std::memory_order_release);
      return Answer;
    }
  }
  return 0;
}

}  // namespace platform
