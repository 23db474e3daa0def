#include "platform/rtl/ReplacingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "platform/rtl/SysUtils.h"

namespace platform {

namespace {

// Temporary names a target may use at once: one per writer of the same target still running.
constexpr int kNameSlots = 16;

// The signal handler may only touch what needs no allocation and no lock: fixed buffers, published
// through an atomic flag after they are filled. The buffers (a megabyte) are made at the first write
// and never freed, so that a process's static data stays small: its start-up brings all of that in.
constexpr int kOpenSlots = 256;
constexpr size_t kPathBytes = 4096;
using TOpenPaths = std::array<std::array<char, kPathBytes>, kOpenSlots>;
std::atomic<TOpenPaths*> gOpenPaths{nullptr};
std::array<std::atomic<bool>, kOpenSlots> gOpenUsed;
std::mutex gOpenMutex;

int RegisterOpen(const std::string& Path) {
  if (Path.size() >= kPathBytes) return -1;
  std::lock_guard<std::mutex> Lock(gOpenMutex);
  TOpenPaths* Paths = gOpenPaths.load(std::memory_order_relaxed);
  if (Paths == nullptr) {
    Paths = new (std::nothrow) TOpenPaths;
    if (Paths == nullptr) return -1;
    gOpenPaths.store(Paths, std::memory_order_release);
  }
  for (int I = 0; I < kOpenSlots; ++I) {
    if (gOpenUsed[I].load(std::memory_order_acquire)) continue;
    std::memcpy((*Paths)[I].data(), Path.c_str(), Path.size() + 1);
    gOpenUsed[I].store(true, std::memory_order_release);
    return I;
  }
  return -1;  // not listed: the next write to the target still removes it
}

void UnregisterOpen(int Slot) {
  if (Slot >= 0) gOpenUsed[Slot].store(false, std::memory_order_release);
}

extern "C" void RemoveOpenTemporaryFiles(int Signal) {
  // A slot is marked used only after the buffers were published.
  for (int I = 0; I < kOpenSlots; ++I)
    if (gOpenUsed[I].load(std::memory_order_acquire)) ::unlink((*gOpenPaths.load(std::memory_order_acquire))[I].data());
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

std::string SystemReason(int Error) { return std::strerror(Error); }

// What a target that is neither a regular file nor a folder is, for messages.
const char* KindOfSpecialFile(mode_t Mode) {
  if (S_ISFIFO(Mode)) return "a FIFO";
  if (S_ISCHR(Mode)) return "a character device";
  if (S_ISBLK(Mode)) return "a block device";
  if (S_ISSOCK(Mode)) return "a socket";
  return "not a regular file";
}

// A temporary file left by a writer that no longer runs: nobody holds its lock. It is removed while
// we hold the lock, and only when the name still leads to the file we locked.
void RemoveIfAbandoned(const std::string& Name) {
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0) return;
  struct stat Mine, Now;
  if (::flock(Fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(Fd, &Mine) == 0 && ::lstat(Name.c_str(), &Now) == 0 &&
      Mine.st_ino == Now.st_ino && Mine.st_dev == Now.st_dev)
    ::unlink(Name.c_str());
  ::close(Fd);
}

void SyncFolder(const std::string& Folder) {
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  ::fsync(Fd);
  ::close(Fd);
}

// The file a target names: links at the last component followed one by one (at most 40, as the
// system does) under the system's rule for protected links, so that a link planted in a shared
// temp folder cannot turn a save onto another user's file. What a link leads to that does not
// exist yet is the target (the save makes it).
std::string FollowedTarget(const std::string& Target) {
  std::string Path = Target;
  for (int Hops = 0;; ++Hops) {
    struct stat Link;
    // A link to nothing is replaced itself, as before; the save makes no file through it.
    if (::lstat(Path.c_str(), &Link) != 0) return Hops == 0 ? Path : Target;
    if (!S_ISLNK(Link.st_mode)) return Path;
    if (Hops == 40) throw platform::EFCreateError("Cannot write \"" + Target + "\": " + SystemReason(ELOOP));
    std::string Folder = std::filesystem::path(Path).parent_path().string();
    if (Folder.empty()) Folder = ".";
    struct stat Holder;
    if (::stat(Folder.c_str(), &Holder) == 0 &&
        !LinkMayBeFollowed(Holder.st_mode, Holder.st_uid, Link.st_uid, ::geteuid()))
      throw platform::EFCreateError("Cannot write \"" + Target + "\": \"" + Path +
                                    "\" is a link another user made in the shared folder \"" + Folder +
                                    "\", and links there are followed only when they are the folder owner's or yours");
    std::string Next(static_cast<size_t>(Link.st_size > 0 ? Link.st_size : 0) + 256, '\0');
    const ssize_t N = ::readlink(Path.c_str(), Next.data(), Next.size());
    if (N < 0 || static_cast<size_t>(N) >= Next.size()) return Path;  // changed under us: taken as it stands
    Next.resize(static_cast<size_t>(N));
    Path = !Next.empty() && Next[0] == '/' ? Next : (std::filesystem::path(Folder) / Next).string();
  }
}

}  // namespace

bool LinkMayBeFollowed(unsigned FolderMode, unsigned FolderOwner, unsigned LinkOwner, unsigned Caller) {
  if ((FolderMode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return LinkOwner == FolderOwner || LinkOwner == Caller;
}

class TPDFReplacingFile::TDescriptorStream : public platform::TStream {
 public:
  // Seekable is false for a FIFO or a device written in place: their offsets mean nothing (the null
  // device answers 0 to every seek), so the position is the count of bytes written.
  TDescriptorStream(int Fd, bool Seekable) : fd_(Fd), seekable_(Seekable) {}
  // What was written reads back (a signed save reads its own output to sign it); a FIFO or a device
  // written in place has nothing to give.
  int32_t Read(void* Buffer, int32_t Count) override {
    if (!seekable_ || Count <= 0) return 0;
    char* P = static_cast<char*>(Buffer);
    int32_t Done = 0;
    while (Done < Count) {
      const ssize_t N = ::read(fd_, P + Done, static_cast<size_t>(Count - Done));
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Done += static_cast<int32_t>(N);
    }
    return Done;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    const char* P = static_cast<const char*>(Buffer);
    int32_t Done = 0;
    while (Done < Count) {
      const ssize_t N = ::write(fd_, P + Done, static_cast<size_t>(Count - Done));
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) {
        if (Error == 0) Error = N < 0 ? errno : ENOSPC;
        break;
      }
      Done += static_cast<int32_t>(N);
    }
    written_ += Done;
    return Done;
  }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
    if (!seekable_) {
      // Asking where we are is fine; moving is not, and the output would be wrong without it.
      if (Origin != platform::TSeekOrigin::soBeginning ? Offset == 0 : Offset == written_) return written_;
      if (Error == 0) Error = ESPIPE;
      return -1;
    }
    const int Whence = Origin == platform::TSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == platform::TSeekOrigin::soCurrent ? SEEK_CUR
                                                                    : SEEK_END;
    return ::lseek(fd_, Offset, Whence);
  }
  int Error = 0;  // the first failed write's reason

 private:
  int fd_;
  bool seekable_;
  int64_t written_ = 0;
};

namespace {

// The part the temporary names of a target share: its folder, "/." and its file name. Worked out
// once per save, as taking a path apart costs far more than the names.
std::string TemporaryStem(const std::string& Target) {
  const std::filesystem::path Path(Target);
  std::string Folder = Path.parent_path().string();
  if (Folder.empty()) Folder = ".";
  return Folder + "/." + Path.filename().string();
}

std::string SlotName(const std::string& Stem, int Slot) {
  return Slot > 0 ? Stem + "." + std::to_string(Slot) + ".tmp" : Stem + ".tmp";
}

}  // namespace

std::string TemporaryFileName(const std::string& Target, int Slot) { return SlotName(TemporaryStem(Target), Slot); }

std::string WorkFileBeside(const std::string& Target, const std::string& Ending) {
  std::filesystem::path Path(Target);
  Path.replace_extension();
  return Path.string() + "~" + std::to_string(::getpid()) + "~tmp" + Ending;
}

bool ProcessIsGone(int64_t Pid) {
  if (Pid <= 0 || Pid >= (int64_t(1) << 31) || Pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

namespace {

// The process id in a name WorkFileBeside made (STEM~PID~tmp with one extension or none); 0 for any
// other name.
int64_t WorkFileOwner(const std::string& Name) {
  size_t End = Name.size();
  if (End < 4 || Name.compare(End - 4, 4, "~tmp") != 0) {
    const size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos || Dot < 4 || Name.compare(Dot - 4, 4, "~tmp") != 0) return 0;
    End = Dot;
  }
  End -= 4;
  size_t At = End;
  int64_t Pid = 0, Scale = 1;
  while (At > 0 && End - At < 10 && Name[At - 1] >= '0' && Name[At - 1] <= '9') {
    Pid += (Name[--At] - '0') * Scale;
    Scale *= 10;
  }
  return At < End && At > 0 && Name[At - 1] == '~' ? Pid : 0;
}

}  // namespace

int RemoveAbandonedWorkFiles(const std::string& Folder) {
  int Removed = 0;
  const uid_t Me = ::geteuid();
  std::error_code Ec;
  for (std::filesystem::directory_iterator It(Folder.empty() ? "." : Folder, Ec), End; !Ec && It != End;
       It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    const int64_t Pid = WorkFileOwner(Name);
    if (Pid == 0 || !ProcessIsGone(Pid)) continue;
    struct stat St;
    if (::lstat(It->path().c_str(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_uid != Me) continue;
    if (::unlink(It->path().c_str()) == 0) ++Removed;
  }
  return Removed;
}

TPDFReplacingFile::TPDFReplacingFile(const std::string& Target, bool Synced) : target_(Target), synced_(Synced) {
  std::error_code Ec;
  target_ = FollowedTarget(target_);
  if (std::filesystem::is_directory(target_, Ec))
    throw platform::EFCreateError("Cannot create file \"" + target_ + "\": it is a folder");
  folder_ = std::filesystem::path(target_).parent_path().string();
  if (folder_.empty()) folder_ = ".";
  // A FIFO or a character device is written in place: renaming over it would put a regular file
  // where the device or the reader's pipe was. Other special files are refused.
  struct stat Special;
  if (::stat(target_.c_str(), &Special) == 0 && !S_ISREG(Special.st_mode)) {
    OpenInPlace(Special.st_mode);
    return;
  }

  const std::string Stem = TemporaryStem(target_);
  for (int Slot = 0; Slot < kNameSlots; ++Slot) RemoveIfAbandoned(SlotName(Stem, Slot));
  int LastError = EEXIST;
  for (int Slot = 0; Slot < kNameSlots && fd_ < 0; ++Slot) {
    const std::string Name = SlotName(Stem, Slot);
    const int Fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) {
      LastError = errno;
      if (errno != EEXIST) break;
      continue;
    }
    // Between our create and our lock another writer's clean-up may have taken the name away.
    struct stat Mine, Now;
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(Fd, &Mine) != 0 || ::lstat(Name.c_str(), &Now) != 0 ||
        Mine.st_ino != Now.st_ino || Mine.st_dev != Now.st_dev) {
      ::close(Fd);
      continue;
    }
    fd_ = Fd;
    temp_ = Name;
  }
  if (fd_ < 0)
    throw platform::EFCreateError("Cannot create a temporary file beside \"" + target_ +
                                  "\": " + SystemReason(LastError));
  slot_ = RegisterOpen(temp_);
  // The new file keeps the permissions of the one it replaces.
  struct stat St;
  if (::stat(target_.c_str(), &St) == 0 && S_ISREG(St.st_mode)) ::fchmod(fd_, St.st_mode & 07777);
  stream_ = std::make_unique<TDescriptorStream>(fd_, true);
}

void TPDFReplacingFile::OpenInPlace(unsigned Mode) {
  const std::string Kind = KindOfSpecialFile(Mode);
  if (!S_ISFIFO(Mode) && !S_ISCHR(Mode))
    throw platform::EFCreateError("Cannot write \"" + target_ + "\": it is " + Kind +
                                  ", which is neither replaced nor written to");
  // Without a reader, opening a FIFO for writing would wait for one forever.
  const int Fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISFIFO(Mode) ? O_NONBLOCK : 0));
  if (Fd < 0) {
    const int Reason = errno;
    throw platform::EFCreateError(
        "Cannot write \"" + target_ + "\" (" + Kind +
        "): " + (Reason == ENXIO && S_ISFIFO(Mode) ? std::string("no process reads it") : SystemReason(Reason)));
  }
  if (S_ISFIFO(Mode)) ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = Fd;
  inPlace_ = true;
  stream_ = std::make_unique<TDescriptorStream>(fd_, false);
}

TPDFReplacingFile::~TPDFReplacingFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
  UnregisterOpen(slot_);
}

platform::TStream& TPDFReplacingFile::Stream() { return *stream_; }

std::string TPDFReplacingFile::WriteFailure() const {
  return stream_ != nullptr && stream_->Error != 0 ? SystemReason(stream_->Error) : std::string();
}

bool TPDFReplacingFile::Commit(std::string& Error) {
  int Reason = stream_->Error;
  if (inPlace_) {
    // What went out is gone: nothing to sync, rename or keep unchanged.
    if (::close(fd_) != 0 && Reason == 0 && errno != EINTR) Reason = errno;
    fd_ = -1;
    if (Reason != 0) {
      Error = "Cannot write \"" + target_ + "\": " + SystemReason(Reason);
      return false;
    }
    committed_ = true;
    return true;
  }
  if (Reason == 0 && synced_ && ::fsync(fd_) != 0) Reason = errno;
  // Renamed while still open and locked: a closed temporary file would look abandoned to the
  // clean-up of another writer of the same target.
  if (Reason == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) Reason = errno;
  ::close(fd_);
  fd_ = -1;
  if (Reason != 0) {
    Error = "Cannot write \"" + target_ + "\": " + SystemReason(Reason) + "; the file is unchanged";
    return false;
  }
  committed_ = true;
  UnregisterOpen(slot_);
  slot_ = -1;
  if (synced_) SyncFolder(folder_);
  return true;
}

bool ReplaceWithFile(const std::string& Work, const std::string& Target, bool Synced, std::string& Error) {
  struct TRemove {
    const std::string& Name;
    ~TRemove() { ::unlink(Name.c_str()); }
  } Remove{Work};
  try {
    const std::string Real = FollowedTarget(Target);
    struct stat St;
    const bool Exists = ::stat(Real.c_str(), &St) == 0;
    if (Exists && S_ISDIR(St.st_mode))
      throw platform::EFCreateError("Cannot create file \"" + Real + "\": it is a folder");
    if (!Exists || S_ISREG(St.st_mode)) {
      int Reason = 0;
      if (Exists) ::chmod(Work.c_str(), St.st_mode & 07777);
      if (Synced) {
        const int Fd = ::open(Work.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0 || ::fsync(Fd) != 0) Reason = errno;
        if (Fd >= 0) ::close(Fd);
      }
      if (Reason == 0 && ::rename(Work.c_str(), Real.c_str()) == 0) {
        if (Synced) {
          std::string Folder = std::filesystem::path(Real).parent_path().string();
          SyncFolder(Folder.empty() ? "." : Folder);
        }
        return true;
      }
      if (Reason == 0) Reason = errno;
      // Only a target on another file system is reached by copying.
      if (Reason != EXDEV) {
        Error = "Cannot write \"" + Real + "\": " + SystemReason(Reason) + "; the file is unchanged";
        return false;
      }
    }
    // A FIFO or a device gets the bytes in place; a target elsewhere a copy through a temporary file.
    TPDFReplacingFile Out(Target, Synced);
    const int In = ::open(Work.c_str(), O_RDONLY | O_CLOEXEC);
    if (In < 0) {
      Error = "Cannot read \"" + Work + "\": " + SystemReason(errno) + "; \"" + Target + "\" is unchanged";
      return false;
    }
    std::string Buffer(1 << 20, '\0');
    for (;;) {
      const ssize_t N = ::read(In, Buffer.data(), Buffer.size());
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      if (Out.Stream().Write(Buffer.data(), static_cast<int32_t>(N)) != N) break;
    }
    ::close(In);
    return Out.Commit(Error);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::Exception& E) {
    Error = E.what();
    return false;
  }
}

void InstallTemporaryFileCleanup() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction Action {};
      Action.sa_handler = RemoveOpenTemporaryFiles;
      sigemptyset(&Action.sa_mask);
      Action.sa_flags = SA_RESETHAND;
      ::sigaction(Signal, &Action, nullptr);
    }
  });
}

}  // namespace platform
