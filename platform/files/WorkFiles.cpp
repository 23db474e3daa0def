#include "platform/files/WorkFiles.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/files/DescriptorStream.h"
#include "platform/files/FileSteps.h"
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

}  // namespace

int ListOpenTemporaryFile(const std::string& Path) { return RegisterOpen(Path); }

void UnlistOpenTemporaryFile(int Slot) { UnregisterOpen(Slot); }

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

constexpr size_t kRandomLength = kRandomNameLength;
// The endings the savers write; ".tmp" is the replacing writer's.
constexpr std::string_view kWorkFileEndings[] = {".pdf", ".tif", ".bmp", ".png", ".jpg", ".tmp"};
// What a work file's name carries between its stem and its random part, which no file of a user's
// own carries by chance.
constexpr std::string_view kWorkFileTag = "~quillmark~";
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
    return Rest.ends_with(kWorkFileTag) && IsRandomNamePart(Random);
  }
  return false;
}

}  // namespace

std::string ShortStem(const std::string& Stem, size_t Bytes) {
  if (Stem.size() <= Bytes) return Stem;
  size_t End = Bytes;
  while (End > 0 && (static_cast<unsigned char>(Stem[End]) & 0xC0) == 0x80) --End;
  return Stem.substr(0, End);
}

bool IsRandomNamePart(std::string_view Part) {
  return Part.size() == kRandomLength && std::all_of(Part.begin(), Part.end(), [](char C) {
           return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
         });
}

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
