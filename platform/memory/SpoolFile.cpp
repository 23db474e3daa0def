#include "platform/memory/SpoolFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::string ErrorText(int Error) { return std::strerror(Error); }

// The folder opened as it stands, never through a link at its last name, when it is a folder of the
// user's own that no one else may write to; -1 with the reason in Why.
int OpenOwnFolder(const std::string& Folder, std::string& Why) {
  if (Folder.empty() || Folder[0] != '/') {
    Why = "not an absolute path";
    return -1;
  }
  const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Dir < 0) {
    const int Error = errno;
    // A link met where a folder is asked for answers either way.
    struct stat Link {};
    const bool IsLink =
        Error == ELOOP || (Error == ENOTDIR && lstat(Folder.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode));
    Why = IsLink ? std::string("it is a link") : ErrorText(Error);
    return -1;
  }
  struct stat St {};
  if (fstat(Dir, &St) != 0 || !S_ISDIR(St.st_mode)) {
    Why = "not a folder";
  } else if (St.st_uid != geteuid()) {
    Why = "it belongs to another user";
  } else if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Why = "others may write to it";
  } else {
    return Dir;
  }
  close(Dir);
  return -1;
}

// A new regular file of the folder with no name, readable and writable by the user alone; -1 with
// the reason in Why.
int MakeNamelessFile(int Dir, std::string& Why) {
  // O_EXCL: the file can never be given a name afterwards.
  int File = openat(Dir, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (File >= 0) return File;
  // Where the file system has no such files: a fresh name no one can have planted (O_EXCL, no link
  // followed), removed at once.
  std::random_device Random;
  for (int Try = 0; Try < 32; ++Try) {
    const std::string Name = "spool-" + std::to_string(getpid()) + "-" + std::to_string(Random());
    File = openat(Dir, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (File >= 0) {
      if (unlinkat(Dir, Name.c_str(), 0) == 0) return File;
      Why = "cannot remove its name: " + ErrorText(errno);
      close(File);
      return -1;
    }
    if (errno != EEXIST) break;
  }
  Why = ErrorText(errno);
  return -1;
}

}  // namespace

std::shared_ptr<TSpoolFile> TSpoolFile::Create(const std::string& Folder, uint64_t Limit, std::string* Why) {
  std::string Reason;
  const int Dir = OpenOwnFolder(Folder, Reason);
  int File = Dir < 0 ? -1 : MakeNamelessFile(Dir, Reason);
  if (Dir >= 0) close(Dir);
  if (File >= 0) {
    struct stat St {};
    if (fstat(File, &St) != 0 || !S_ISREG(St.st_mode) || St.st_nlink != 0) {
      Reason = "not a private file";
      close(File);
      File = -1;
    }
  }
  if (File < 0) {
    if (Why) *Why = "\"" + Folder + "\": " + Reason;
    return nullptr;
  }
  return std::shared_ptr<TSpoolFile>(new TSpoolFile(File, Limit));
}

TSpoolFile::~TSpoolFile() { close(file_); }

bool TSpoolFile::DiskHasRoom(size_t Length) const {
  struct statvfs Disk {};
  if (fstatvfs(file_, &Disk) != 0) return false;
  const uint64_t Free = uint64_t(Disk.f_bavail) * uint64_t(Disk.f_frsize);
  return Free >= kDiskMargin && Free - kDiskMargin >= Length;
}

void* TSpoolFile::Map(size_t Length, size_t Align) {
  if (Length == 0 || !DiskHasRoom(Length)) return nullptr;
  // The range of the file is taken under the lock, and mapped outside it: making the range present
  // costs milliseconds, which a reader letting go of its bytes (the GUI thread) must not wait behind.
  uint64_t Offset = 0;
  {
    std::lock_guard Lock(mutex_);
    if (mapped_ + Length > limit_ || mapped_ + Length < mapped_) return nullptr;
    // A range given back is taken again before the file grows.
    const auto Reused = std::find_if(free_.begin(), free_.end(), [&](const auto& F) { return F.second == Length; });
    if (Reused != free_.end()) {
      Offset = Reused->first;
      free_.erase(Reused);
    } else {
      Offset = end_;
      end_ += Length;
    }
    mapped_ += Length;
    ++taken_;
  }
  void* const Range = MapRange(Offset, Length, Align);
  std::lock_guard Lock(mutex_);
  --taken_;
  if (Range != nullptr) {
    try {
      // Room for every range to be given back, so that giving one back never fails.
      free_.reserve(offsets_.size() + free_.size() + taken_ + 2);
      offsets_.emplace(reinterpret_cast<uintptr_t>(Range), TMapped{Offset, Length});
      return Range;
    } catch (...) {
      munmap(Range, Length);
      mapped_ -= Length;
      free_.emplace_back(Offset, Length);
      throw;
    }
  }
  mapped_ -= Length;
  try {
    free_.emplace_back(Offset, Length);
  } catch (...) {
    // The range is then never taken again: the file only grows past it.
  }
  return nullptr;
}

void* TSpoolFile::MapRange(uint64_t Offset, size_t Length, size_t Align) {
  // The space first: once mapped, a write the disk has no room for would be a SIGBUS.
  if (posix_fallocate(file_, off_t(Offset), off_t(Length)) != 0) return nullptr;
  // An address aligned as asked: room over-reserved by Align, cut at both ends, the file mapped
  // over what is left.
  void* Raw = mmap(nullptr, Length + Align, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Raw == MAP_FAILED) return nullptr;
  const uintptr_t Start = reinterpret_cast<uintptr_t>(Raw);
  const uintptr_t Aligned = (Start + Align - 1) & ~uintptr_t(Align - 1);
  if (Aligned > Start) munmap(Raw, Aligned - Start);
  if (Start + Align > Aligned) munmap(reinterpret_cast<void*>(Aligned + Length), Start + Align - Aligned);
  void* const Range = reinterpret_cast<void*>(Aligned);
  if (mmap(Range, Length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file_, off_t(Offset)) == MAP_FAILED) {
    munmap(Range, Length);
    return nullptr;
  }
  // A child the process forks must not write into the parent's bytes.
  madvise(Range, Length, MADV_DONTFORK);
#ifdef MADV_HUGEPAGE
  // In large pages of the file's cache where the system has them: a range is then made present,
  // dropped and read back a few faults at a time, as anonymous memory in huge pages is.
  madvise(Range, Length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Made present and writable in one call: a first write to each page of a file would take a fault
  // of its own, and readahead on it, which in a virtual machine costs more than the page's bytes.
  madvise(Range, Length, MADV_POPULATE_WRITE);
#endif
  return Range;
}

void TSpoolFile::Unmap(void* Address, size_t Length) {
  munmap(Address, Length);
  uint64_t Offset = 0;
  {
    std::lock_guard Lock(mutex_);
    const auto Found = offsets_.find(reinterpret_cast<uintptr_t>(Address));
    if (Found == offsets_.end()) return;
    Offset = Found->second.Offset;
    offsets_.erase(Found);
    mapped_ -= Length;
    ++taken_;
  }
  // The disk gets the space back; the bytes are gone without being written. Only then may the range
  // be taken again.
  fallocate(file_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(Offset), off_t(Length));
  std::lock_guard Lock(mutex_);
  --taken_;
  free_.emplace_back(Offset, Length);
}

void TSpoolFile::LetGo(void* Address, size_t Length) {
  static const uintptr_t Page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t Start = (reinterpret_cast<uintptr_t>(Address) + Page - 1) & ~(Page - 1);
  uintptr_t End = (reinterpret_cast<uintptr_t>(Address) + Length) & ~(Page - 1);
  {
    // Only within a range of the file: dropped, anonymous memory would lose its bytes.
    std::lock_guard Lock(mutex_);
    auto Found = offsets_.upper_bound(Start);
    if (Found == offsets_.begin()) return;
    --Found;
    End = std::min<uintptr_t>(End, Found->first + Found->second.Length);
  }
  if (End <= Start) return;
  // Asked to write them out and drop them where the system can, else only to treat them as the
  // first to go when memory runs short.
  static std::atomic<int> Advice{
#ifdef MADV_PAGEOUT
      MADV_PAGEOUT
#elif defined(MADV_COLD)
      MADV_COLD
#else
      0
#endif
  };
  for (int Asked = Advice.load(std::memory_order_relaxed); Asked != 0;) {
    if (madvise(reinterpret_cast<void*>(Start), End - Start, Asked) == 0 || errno != EINVAL) break;
      // A system that does not know the advice.
#if defined(MADV_PAGEOUT) && defined(MADV_COLD)
    Asked = Asked == MADV_PAGEOUT ? MADV_COLD : 0;
#else
    Asked = 0;
#endif
    Advice.store(Asked, std::memory_order_relaxed);
  }
  // Large pages of the cache are not paged out while they are dirty: the range is unmapped all the
  // same. The file keeps the bytes, and they are mapped again from it when read.
  madvise(reinterpret_cast<void*>(Start), End - Start, MADV_DONTNEED);
}

uint64_t TSpoolFile::MappedBytes() {
  std::lock_guard Lock(mutex_);
  return mapped_;
}

}  // namespace platform
