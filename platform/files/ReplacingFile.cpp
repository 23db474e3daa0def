#include "platform/files/ReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/files/FilePermissions.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

namespace {

// The numbered temporary names earlier versions gave their writers of a work file: .NAME.tmp and
// .NAME.1.tmp to .NAME.15.tmp.
constexpr int kOldNameSlots = 16;
// A folder of N names is swept again after N / kNamesPerSkippedSweep writes into it, so that the
// names a write reads stay a constant share however many files the folder holds; the folders
// remembered for it are forgotten together past kSweptFoldersKept.
constexpr int64_t kNamesPerSkippedSweep = 64;
constexpr size_t kSweptFoldersKept = 4096;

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

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// A file a writer that no longer runs left: a regular file of the caller's own that nobody holds
// locked. It is opened without following a link and without waiting (a FIFO planted at the name
// would hold an open for reading forever), and removed while we hold its lock, only when the name
// still leads to the file we locked.
bool RemoveIfNobodyHolds(const std::string& Name) {
  struct stat Seen;
  if (::lstat(Name.c_str(), &Seen) != 0 || !S_ISREG(Seen.st_mode) || Seen.st_uid != ::geteuid()) return false;
  // Read-write: where locks are emulated over the network, only a writer's lock is had. A killed
  // save over a read-only target leaves a file of the target's mode, which only reading may open;
  // a local lock is had through that too.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int Fd = ::open(Name.c_str(), O_RDWR | kFlags);
  if (Fd < 0 && errno == EACCES) Fd = ::open(Name.c_str(), O_RDONLY | kFlags);
  if (Fd < 0) return false;
  struct stat Mine, Now;
  const bool Removed = ::fstat(Fd, &Mine) == 0 && SameFile(Mine, Seen) && ::flock(Fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::lstat(Name.c_str(), &Now) == 0 && SameFile(Mine, Now) && ::unlink(Name.c_str()) == 0;
  ::close(Fd);
  return Removed;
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

class TDescriptorStream : public platform::TStream {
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
    const int32_t Done = Count > 0 ? WriteToDescriptor(fd_, Buffer, Count, Error) : 0;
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
  void SetSize(int64_t NewSize) override {
    if (!seekable_ || ::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
      throw platform::EStreamError("Stream size cannot be changed");
    if (Position() > NewSize) Seek(NewSize, platform::TSeekOrigin::soBeginning);
  }
  // The file the stream writes, given once it is made, or the same file under another descriptor (a
  // work file's replaced version): written on from its end wherever its writer last moved.
  void Reset(int Fd) {
    fd_ = Fd;
    written_ = 0;
    if (seekable_) ::lseek(fd_, 0, SEEK_END);
  }
  int Error = 0;  // the first failed write's reason

 private:
  int fd_;
  bool seekable_;
  int64_t written_ = 0;
};

int CreateLockedFile(const std::string& Name, unsigned Mode) {
  const int Fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
  if (Fd < 0) return -1;
  // Between our create and our lock a clean-up may have taken the name away: the name is tried
  // again as a taken one. A file system without locks keeps the file unlocked, and its clean-ups,
  // which cannot lock either, leave it.
  struct stat Mine, Now;
  if ((::flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::fstat(Fd, &Mine) != 0 ||
      ::lstat(Name.c_str(), &Now) != 0 || !SameFile(Mine, Now)) {
    ::close(Fd);
    errno = EEXIST;
    return -1;
  }
  return Fd;
}

std::string RandomNamePart(size_t Length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string Part(Length, '\0');
  if (!RandomBytes(Part.data(), Length))
    throw platform::Exception("No random source for a file name: " + SystemReason(errno));
  for (char& C : Part) C = kLetters[static_cast<uint8_t>(C) % (sizeof kLetters - 1)];
  return Part;
}

namespace {

constexpr size_t kRandomLength = 12;
// The endings the savers write; ".tmp" is the replacing writer's.
constexpr std::string_view kWorkFileEndings[] = {".pdf", ".tif", ".bmp", ".png", ".jpg", ".tmp"};
// What a work file's name carries between its stem and its random part, which no file of a user's
// own carries by chance.
constexpr std::string_view kWorkFileTag = "~quillmark~";
// The most of a stem a work file's name keeps, so that the name, and a replacing writer's
// temporary name for it (whose stem is the work file's name), stay within the system's limit of
// 255 bytes.
constexpr size_t kStemBytes = 100;

// Stem cut to kStemBytes at most, at the start of a UTF-8 character.
std::string ShortStem(const std::string& Stem) {
  if (Stem.size() <= kStemBytes) return Stem;
  size_t End = kStemBytes;
  while (End > 0 && (static_cast<unsigned char>(Stem[End]) & 0xC0) == 0x80) --End;
  return Stem.substr(0, End);
}

// The work files alive in this process, for a replacing writer that commits over one of them.
struct TLiveWorkFiles {
  std::mutex Mutex;
  std::vector<TWorkFile*> Files;
};

TLiveWorkFiles& LiveWorkFiles() {
  static TLiveWorkFiles* Live = new TLiveWorkFiles;  // never freed: work files may outlive static data
  return *Live;
}

// .STEM~quillmark~RANDOM with one of the endings the savers write, and nothing after it.
bool IsWorkFileItself(std::string_view Name) {
  if (!Name.starts_with('.')) return false;
  for (std::string_view Ending : kWorkFileEndings) {
    if (!Name.ends_with(Ending)) continue;
    if (Name.size() < 1 + kWorkFileTag.size() + kRandomLength + Ending.size()) return false;
    std::string_view Rest = Name.substr(0, Name.size() - Ending.size());
    const std::string_view Random = Rest.substr(Rest.size() - kRandomLength);
    Rest.remove_suffix(kRandomLength);
    return Rest.ends_with(kWorkFileTag) && std::all_of(Random.begin(), Random.end(), [](char C) {
             return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
           });
  }
  return false;
}

}  // namespace

EWorkFileError::EWorkFileError(const std::string& Folder, int Reason)
    : EFCreateError("Could not create a work file in \"" + Folder +
                    "\": " + (Reason == 0 ? std::string("every name tried is taken") : SystemReason(Reason))),
      folder_(Folder),
      reason_(Reason) {}

int CreateWorkFile(const std::string& Folder, const std::string& Stem, const std::string& Ending, std::string& Name,
                   int& Reason) {
  if (std::find(std::begin(kWorkFileEndings), std::end(kWorkFileEndings), Ending) == std::end(kWorkFileEndings))
    throw platform::EFCreateError("\"" + Ending + "\" is not an ending of work files");
  const std::string Base = (Folder.empty()         ? std::string()
                            : Folder.back() == '/' ? Folder
                                                   : Folder + "/") +
                           "." + ShortStem(Stem) + std::string(kWorkFileTag);
  for (int Try = 0; Try < 100; ++Try) {
    std::string Tried = Base + RandomNamePart(kRandomLength) + Ending;
    const int Fd = CreateLockedFile(Tried, 0600);
    if (Fd >= 0) {
      Name = std::move(Tried);
      Reason = 0;
      return Fd;
    }
    if (errno != EEXIST) {
      Reason = errno;
      return -1;
    }
  }
  Reason = 0;
  return -1;
}

TWorkFile::TWorkFile(const std::string& Folder, const std::string& Stem, const std::string& Ending) {
  int Reason = 0;
  fd_ = CreateWorkFile(Folder, Stem, Ending, name_, Reason);
  if (fd_ < 0) throw EWorkFileError(Folder.empty() ? std::string(".") : Folder, Reason);
  struct stat St;
  if (::fstat(fd_, &St) == 0) {
    device_ = St.st_dev;
    inode_ = St.st_ino;
  }
  slot_ = RegisterOpen(name_);
  try {
    stream_ = std::make_unique<TDescriptorStream>(fd_, true);
    TLiveWorkFiles& Live = LiveWorkFiles();
    std::lock_guard<std::mutex> Lock(Live.Mutex);
    Live.Files.push_back(this);
  } catch (...) {
    // Out of memory: no destructor runs for us, so the file made goes here, removed while locked.
    ::unlink(name_.c_str());
    ::close(fd_);
    UnregisterOpen(slot_);
    throw;
  }
}

TWorkFile::~TWorkFile() {
  {
    TLiveWorkFiles& Live = LiveWorkFiles();
    std::lock_guard<std::mutex> Lock(Live.Mutex);
    Live.Files.erase(std::find(Live.Files.begin(), Live.Files.end(), this));
  }
  // Removed while still locked, and only while the name leads to our file: a finished save moved it.
  struct stat Now;
  if (::lstat(name_.c_str(), &Now) == 0 && Now.st_dev == device_ && Now.st_ino == inode_) ::unlink(name_.c_str());
  ::close(fd_);
  UnregisterOpen(slot_);
}

platform::TStream& TWorkFile::Stream() { return *stream_; }

void TWorkFile::Write(const void* Data, size_t Size) {
  const char* P = static_cast<const char*>(Data);
  while (Size > 0) {
    const auto Chunk = static_cast<int32_t>(std::min<size_t>(Size, size_t(1) << 30));
    if (stream_->Write(P, Chunk) != Chunk)
      throw platform::EWriteError("Cannot write \"" + name_ +
                                  "\": " + SystemReason(stream_->Error ? stream_->Error : EIO));
    P += Chunk;
    Size -= static_cast<size_t>(Chunk);
  }
}

bool TWorkFile::TakeOver(uint64_t Device, uint64_t Inode, int Fd) {
  struct stat St;
  if (::fstat(Fd, &St) != 0) return false;
  TLiveWorkFiles& Live = LiveWorkFiles();
  std::lock_guard<std::mutex> Lock(Live.Mutex);
  for (TWorkFile* W : Live.Files) {
    if (W->device_ != Device || W->inode_ != Inode) continue;
    ::close(W->fd_);
    W->fd_ = Fd;
    W->device_ = St.st_dev;
    W->inode_ = St.st_ino;
    W->stream_->Reset(Fd);
    return true;
  }
  return false;
}

std::unique_ptr<TWorkFile> WorkFileBeside(const std::string& Target, const std::string& Ending) {
  const std::filesystem::path Path(Target);
  return std::make_unique<TWorkFile>(Path.parent_path().string(), Path.stem().string(), Ending);
}

bool IsWorkFileName(const std::string& Name) {
  if (IsWorkFileItself(Name)) return true;
  // A replacing writer's: "." NAME ".tmp", or "." NAME "." SLOT ".tmp" with SLOT 1 to 15.
  std::string_view Inner(Name);
  if (!Inner.starts_with('.') || !Inner.ends_with(".tmp")) return false;
  Inner = Inner.substr(1, Inner.size() - 5);
  if (IsWorkFileItself(Inner)) return true;
  const size_t Dot = Inner.rfind('.');
  if (Dot == std::string_view::npos) return false;
  const std::string_view Slot = Inner.substr(Dot + 1);
  if (Slot.empty() || Slot.size() > 2 || Slot[0] == '0' ||
      !std::all_of(Slot.begin(), Slot.end(), [](char C) { return C >= '0' && C <= '9'; }))
    return false;
  const int Number = std::stoi(std::string(Slot));
  return Number < kOldNameSlots && IsWorkFileItself(Inner.substr(0, Dot));
}

namespace {

// Removes the abandoned work files of Folder, counting in Names every name the folder holds.
int SweepFolder(const std::string& Folder, int64_t& Names) {
  // The folder may hold thousands of files (the pages a row was cut into): names are read as the
  // system gives them, and only hidden ones looked at further.
  const std::string Base = Folder.empty() ? std::string(".") : Folder;
  Names = 0;
  DIR* Listing = ::opendir(Base.c_str());
  if (Listing == nullptr) return 0;
  int Removed = 0;
  while (const dirent* Entry = ::readdir(Listing)) {
    ++Names;
    if (Entry->d_name[0] == '.' && IsWorkFileName(Entry->d_name) && RemoveIfNobodyHolds(Base + "/" + Entry->d_name))
      ++Removed;
  }
  ::closedir(Listing);
  return Removed;
}

}  // namespace

int RemoveAbandonedWorkFiles(const std::string& Folder) {
  int64_t Names = 0;
  return SweepFolder(Folder, Names);
}

void RemoveAbandonedWorkFilesNowAndThen(const std::string& Folder) {
  struct stat St;
  if (::stat(Folder.empty() ? "." : Folder.c_str(), &St) != 0) return;
  // The name too: a folder removed and made again may get the number of the one it replaced.
  const std::tuple<dev_t, ino_t, std::string> Key{St.st_dev, St.st_ino, Folder};
  static std::mutex Guard;
  static std::map<std::tuple<dev_t, ino_t, std::string>, int64_t> WritesToSkip;
  {
    std::lock_guard<std::mutex> Lock(Guard);
    const auto Found = WritesToSkip.find(Key);
    if (Found != WritesToSkip.end() && Found->second > 0) {
      --Found->second;
      return;
    }
  }
  int64_t Names = 0;
  SweepFolder(Folder, Names);
  std::lock_guard<std::mutex> Lock(Guard);
  if (WritesToSkip.size() >= kSweptFoldersKept) WritesToSkip.clear();
  WritesToSkip[Key] = Names / kNamesPerSkippedSweep;
}

bool ProcessIsGone(int64_t Pid) {
  if (Pid <= 0 || Pid >= (int64_t(1) << 31) || Pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

namespace {

std::string FolderOf(const std::string& Path) {
  std::string Folder = std::filesystem::path(Path).parent_path().string();
  return Folder.empty() ? std::string(".") : Folder;
}

// Whether A and B lie in the same folder.
bool InOneFolder(const std::string& A, const std::string& B) {
  struct stat Fa, Fb;
  return ::stat(FolderOf(A).c_str(), &Fa) == 0 && ::stat(FolderOf(B).c_str(), &Fb) == 0 && SameFile(Fa, Fb);
}

// Writes the first Size bytes of From over those of To, cuts To to that length and syncs it; 0 or
// the system's reason.
int CopyBytesOver(int From, int To, int64_t Size) {
  std::string Buffer(size_t(std::min<int64_t>(std::max<int64_t>(Size, 1), int64_t(1) << 20)), '\0');
  for (int64_t At = 0; At < Size;) {
    const ssize_t N = ::pread(From, Buffer.data(), size_t(std::min<int64_t>(int64_t(Buffer.size()), Size - At)), At);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return N < 0 ? errno : EIO;  // shorter than it was
    for (ssize_t Done = 0; Done < N;) {
      const ssize_t W = ::pwrite(To, Buffer.data() + Done, size_t(N - Done), At + Done);
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) return W < 0 ? errno : ENOSPC;
      Done += W;
    }
    At += N;
  }
  if (::ftruncate(To, Size) != 0 || ::fsync(To) != 0) return errno;
  return 0;
}

// Gives Work, the finished file, a name beside Target that no clean-up takes (no leading dot:
// STEM~quillmark~RANDOM.EXT), so that it outlives whatever stops a write in place half-way.
int KeepBeside(const std::string& Work, const std::string& Target, std::string& Kept) {
  const std::filesystem::path Path(Target);
  const std::string Base = FolderOf(Target) + "/" + ShortStem(Path.stem().string()) + std::string(kWorkFileTag),
                    Ending = Path.extension().string();
  for (int Try = 0; Try < 10; ++Try) {
    std::string Name = Base + RandomNamePart(kRandomLength) + Ending;
    if (::renameat2(AT_FDCWD, Work.c_str(), AT_FDCWD, Name.c_str(), RENAME_NOREPLACE) == 0 ||
        (errno == EINVAL && ::link(Work.c_str(), Name.c_str()) == 0 && ::unlink(Work.c_str()) == 0)) {
      Kept = std::move(Name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Writes Fd, the finished file Work, into the regular file Target (Replaced) in place, so that
// Target keeps its inode and with it what a rename would lose (Lost: its owner, its group, its
// access list or its other names). The new version is on disk whole first, and room is had for
// it before a byte of the old one goes, so that a full disk or a size limit leaves Target as it
// was; should the write fail half-way even so, the whole new version stays beside it, under a name
// the message gives. 0, or the system's reason with Error set.
int WriteInPlace(int Fd, const std::string& Work, const std::string& Target, const struct stat& Replaced,
                 const std::string& Lost, std::string& Error) {
  const auto Unchanged = [&](int Reason, const std::string& Why) {
    Error = "Cannot write \"" + Target + "\" in place (to keep " + Lost + "): " + Why + "; the file is unchanged";
    return Reason;
  };
  struct stat Mine, There;
  if (::fsync(Fd) != 0 || ::fstat(Fd, &Mine) != 0) return Unchanged(errno, SystemReason(errno));
  const int Out = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (Out < 0) return Unchanged(errno, SystemReason(errno));
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } Close{Out};
  if (::fstat(Out, &There) != 0 || !S_ISREG(There.st_mode) || !SameFile(There, Replaced))
    return Unchanged(EAGAIN, "it was changed while it was saved");
  rlimit Limit{};
  if (::getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(Mine.st_size) > uint64_t(Limit.rlim_cur))
    return Unchanged(EFBIG, SystemReason(EFBIG));
  if (Mine.st_size > There.st_size && ::fallocate(Out, FALLOC_FL_KEEP_SIZE, 0, Mine.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return Unchanged(errno, SystemReason(errno));
  std::string Kept;
  if (const int Reason = KeepBeside(Work, Target, Kept); Reason != 0)
    return Unchanged(Reason, "the new version could not be kept beside it: " + SystemReason(Reason));
  if (const int Reason = CopyBytesOver(Fd, Out, Mine.st_size); Reason != 0) {
    Error = "Cannot write \"" + Target + "\" in place (to keep " + Lost + "): " + SystemReason(Reason) +
            "; it is left part written, and the whole new version is in \"" + Kept + "\"";
    return Reason;
  }
  ::unlink(Kept.c_str());
  return 0;
}

// Puts Fd, the finished file Work made in the folder of Target (followed), in Target's place by the
// rules of FilePermissions.h: Replaced is the regular file there, or null. 0, or the system's
// reason with Error set and the target unchanged (but for a write in place that failed half-way,
// which says so).
int TakePlace(int Fd, const std::string& Work, const std::string& Target, const struct stat* Replaced,
              std::string& Error) {
  std::string Lost;
  if (Replaced != nullptr) {
    // A file with other names (hard links) keeps them only when written in place.
    if (Replaced->st_nlink > 1)
      Lost = "its other names";
    else
      TFilePermissions::OfFile(Target, *Replaced).GiveTo(Fd, Lost);
    if (!Lost.empty()) return WriteInPlace(Fd, Work, Target, *Replaced, Lost, Error);
  } else {
    TFilePermissions::ForNewFileIn(FolderOf(Target)).GiveTo(Fd, Lost);
  }
  if (::rename(Work.c_str(), Target.c_str()) == 0) return 0;
  const int Reason = errno;
  (void)::fchmod(Fd, 0600);  // the owner's alone again until it goes
  Error = "Cannot write \"" + Target + "\": " + SystemReason(Reason) + "; the file is unchanged";
  return Reason;
}

}  // namespace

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

  // A file the user protected is not replaced, however open its folder is.
  if (::stat(target_.c_str(), &Special) == 0) RefuseReadOnlyTarget(target_);

  // Had before the file is made, which running out of memory would otherwise leave behind.
  stream_ = std::make_unique<TDescriptorStream>(-1, true);
  // What killed writers left here goes first: only files with the program's tag.
  RemoveAbandonedWorkFilesNowAndThen(folder_);
  int Reason = 0;
  fd_ = CreateWorkFile(folder_, std::filesystem::path(target_).filename().string(), ".tmp", temp_, Reason);
  if (fd_ < 0)
    throw platform::EFCreateError("Cannot create a temporary file beside \"" + target_ + "\": " +
                                  (Reason == 0 ? std::string("every name tried is taken") : SystemReason(Reason)));
  slot_ = RegisterOpen(temp_);
  stream_->Reset(fd_);
}

void TPDFReplacingFile::OpenInPlace(unsigned Mode) {
  const std::string Kind = KindOfSpecialFile(Mode);
  if (!S_ISFIFO(Mode) && !S_ISCHR(Mode))
    throw platform::EFCreateError("Cannot write \"" + target_ + "\": it is " + Kind +
                                  ", which is neither replaced nor written to");
  auto Stream = std::make_unique<TDescriptorStream>(-1, false);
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
  Stream->Reset(fd_);
  stream_ = std::move(Stream);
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
  struct stat Replaced;
  const bool OverAFile = Reason == 0 && ::lstat(target_.c_str(), &Replaced) == 0 && S_ISREG(Replaced.st_mode);
  std::string Why = OverAFile ? ReadOnlyTargetReason(target_) : std::string();
  if (!Why.empty()) Reason = EACCES;
  // The owner's alone until this moment.
  if (Reason == 0) Reason = TakePlace(fd_, temp_, target_, OverAFile ? &Replaced : nullptr, Why);
  // A live work file replaced stays locked: this file, locked since it was made, becomes the work
  // file's own, with no moment in which a clean-up could take it for abandoned.
  if (Reason != 0 || !OverAFile || !TWorkFile::TakeOver(Replaced.st_dev, Replaced.st_ino, fd_)) ::close(fd_);
  fd_ = -1;
  if (Reason != 0) {
    Error =
        !Why.empty() ? Why : "Cannot write \"" + target_ + "\": " + SystemReason(Reason) + "; the file is unchanged";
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
    if (Exists && S_ISREG(St.st_mode)) {
      Error = ReadOnlyTargetReason(Real);
      if (!Error.empty()) return false;
    }
    // Renamed only from the target's own folder: made there, it has the group and the default
    // access list entries a new file there gets.
    if ((!Exists || S_ISREG(St.st_mode)) && InOneFolder(Work, Real)) {
      // Opened to be synced and given the target's permissions in the moment before the rename,
      // never through a link put in its place.
      const int Fd = ::open(Work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (Fd < 0) {
        Error = "Cannot read \"" + Work + "\": " + SystemReason(errno) + "; \"" + Real + "\" is unchanged";
        return false;
      }
      int Reason = Synced && ::fsync(Fd) != 0 ? errno : 0;
      if (Reason != 0)
        Error = "Cannot write \"" + Real + "\": " + SystemReason(Reason) + "; the file is unchanged";
      else
        Reason = TakePlace(Fd, Work, Real, Exists ? &St : nullptr, Error);
      ::close(Fd);
      if (Reason != 0) return false;
      if (Synced) SyncFolder(FolderOf(Real));
      return true;
    }
    // A FIFO or a device gets the bytes in place; a target elsewhere (another folder, another file
    // system) a copy through a temporary file beside it.
    TPDFReplacingFile Out(Target, Synced);
    const int In = ::open(Work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (In < 0) {
      Error = "Cannot read \"" + Work + "\": " + SystemReason(errno) + "; \"" + Target + "\" is unchanged";
      return false;
    }
    std::string Buffer(1 << 20, '\0');
    int ReadFailure = 0;
    for (;;) {
      const ssize_t N = ::read(In, Buffer.data(), Buffer.size());
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) ReadFailure = errno;
      // A write that comes short is kept by the stream, and the commit refuses with its reason.
      if (N <= 0 || Out.Stream().Write(Buffer.data(), static_cast<int32_t>(N)) != N) break;
    }
    ::close(In);
    // A copy cut short by a read that failed is no copy: the target stays as it was.
    if (ReadFailure != 0) {
      Error = "Cannot read \"" + Work + "\": " + SystemReason(ReadFailure) + "; \"" + Target +
              (Out.TemporaryName().empty() ? "\" got only a part of it" : "\" is unchanged");
      return false;
    }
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

void LetWritesPastTheSizeLimitFail() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
