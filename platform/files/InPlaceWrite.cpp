#include "platform/files/InPlaceWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/files/FilePermissions.h"
#include "platform/files/FileSteps.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/OpenReaders.h"

namespace platform {

namespace {

// What a kept copy's name carries between its stem and its random part. Unlike a work file's tag it
// is never taken by a clean-up, whatever the name begins with (a hidden document's copy is hidden
// too).
constexpr std::string_view kKeptTag = "~quillmark-new~";
// The most of an extension a kept copy's name keeps, beside a stem cut to 100 bytes: the name stays
// within the system's 255 bytes however long the target's extension is.
constexpr size_t kExtensionBytes = 100;

std::mutex gProgressMutex;
std::function<int(int64_t)> gProgress;

// The file name of Path, and its stem and extension as the kept copy's name uses them.
struct TKeptName {
  std::string Folder, Prefix, Ending;
};

TKeptName KeptNameOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  // A leading dot marks a hidden file, not an extension.
  const size_t Dot = Name.rfind('.');
  const bool HasExtension = Dot != std::string::npos && Dot > 0;
  const std::string Stem = HasExtension ? Name.substr(0, Dot) : Name;
  const std::string Extension = HasExtension ? Name.substr(Dot) : std::string();
  return {FolderOf(Path), ShortStem(Stem) + std::string(kKeptTag), ShortStem(Extension, kExtensionBytes)};
}

// Gives Work, the finished file, its kept name beside Target, never over another file. 0 or the
// system's reason.
int KeepBeside(const std::string& Work, const std::string& Target, std::string& Kept) {
  const TKeptName Parts = KeptNameOf(Target);
  for (int Try = 0; Try < 10; ++Try) {
    std::string Name = Parts.Folder + "/" + Parts.Prefix + RandomNamePart(kRandomNameLength) + Parts.Ending;
    if (::renameat2(AT_FDCWD, Work.c_str(), AT_FDCWD, Name.c_str(), RENAME_NOREPLACE) == 0 ||
        (errno == EINVAL && ::link(Work.c_str(), Name.c_str()) == 0 && ::unlink(Work.c_str()) == 0)) {
      Kept = std::move(Name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// An unnamed file in Folder, read-write, its owner's alone: made with O_TMPFILE where the file
// system has it, else made under a work file's name and unlinked at once (a kill in between leaves
// a file the next clean-up takes).
int UnnamedFileIn(const std::string& Folder) {
  const int Fd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return Fd;
  std::string Name;
  int Reason = 0;
  const int Made = CreateWorkFile(Folder, "copy", ".tmp", Name, Reason);
  if (Made < 0) {
    errno = Reason != 0 ? Reason : EEXIST;
    return -1;
  }
  ::unlink(Name.c_str());
  return Made;
}

// Points every reader of this process open on the file Target (There) at a private copy of its
// present Size bytes, made once in Target's folder. 0 or the system's reason, every reader then
// still on the target.
int KeepBytesForReaders(const std::string& Target, const struct stat& There) {
  int Copy = -1;
  const int Reason = ForEachReaderOf(There.st_dev, There.st_ino, [&](int Reader) {
    if (Copy < 0) {
      Copy = UnnamedFileIn(FolderOf(Target));
      if (Copy < 0) return errno;
      const TCopyResult Copied = CopyFileData(Reader, Copy, There.st_size);
      if (Copied.Reason != 0) return Copied.Reason;
    }
    // The readers read at positions of their own: the copy's offset means nothing to them.
    return ::dup3(Copy, Reader, O_CLOEXEC) < 0 ? errno : 0;
  });
  if (Copy >= 0) ::close(Copy);
  return Reason;
}

// Room for Size bytes in Out, had before a byte of the old version goes; 0 or the system's reason.
// Reserved says whether blocks were asked for beyond the file's end (GiveRoomBack returns them).
int RoomFor(int Out, const struct stat& There, int64_t Size, bool& Reserved) {
  Reserved = false;
  rlimit Limit{};
  if (::getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(Size) > uint64_t(Limit.rlim_cur))
    return EFBIG;
  if (Size <= There.st_size) return 0;
  Reserved = true;
  if (::fallocate(Out, FALLOC_FL_KEEP_SIZE, 0, Size) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return errno;
  return 0;
}

// Gives back the blocks RoomFor reserved beyond the end of Out, unchanged since There: cutting a
// file to its own length frees what lies beyond it. The cut dates the file; its date is put back
// where the caller may (its owner).
void GiveRoomBack(int Out, const struct stat& There) {
  struct stat Now;
  if (::fstat(Out, &Now) != 0 || Now.st_size != There.st_size || ::ftruncate(Out, There.st_size) != 0) return;
  const struct timespec Times[2] = {{0, UTIME_OMIT}, There.st_mtim};
  (void)::futimens(Out, Times);
}

// Writes the Size bytes of Fd over those of Out, cuts Out to that length and puts it on disk. What
// was copied, and 0 or the system's reason.
TCopyResult CopyBytesOver(int Fd, int Out, int64_t Size) {
  std::function<int(int64_t)> Progress;
  {
    std::lock_guard<std::mutex> Lock(gProgressMutex);
    Progress = gProgress;
  }
  TCopyResult Copied;
  if (Progress) Copied.Reason = Progress(0);
  if (Copied.Reason == 0 && ::lseek(Out, 0, SEEK_SET) != 0) Copied.Reason = errno;
  if (Copied.Reason != 0) return Copied;
  Copied = CopyFileData(Fd, Out, Size, Progress);
  if (Copied.Reason == 0 && (::ftruncate(Out, Size) != 0 || ::fsync(Out) != 0)) Copied.Reason = errno;
  return Copied;
}

}  // namespace

int WriteInPlace(int Fd, const std::string& Work, const std::string& Target, const struct stat& Replaced,
                 const std::string& Lost, std::string& Error) {
  const std::string Why = "Cannot write \"" + Target + "\" in place (to keep " + Lost + "): ";
  int Out = -1;
  bool Reserved = false;
  struct stat Mine, There;
  // Every refusal leaves the file as it was: the room reserved for the new version goes back too.
  const auto Unchanged = [&](int Reason, const std::string& What) {
    if (Reserved) GiveRoomBack(Out, There);
    Error = Why + What + "; the file is unchanged";
    return Reason;
  };
  if (::fsync(Fd) != 0 || ::fstat(Fd, &Mine) != 0) return Unchanged(errno, SystemReason(errno));
  Out = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (Out < 0) return Unchanged(errno, SystemReason(errno));
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } Close{Out};
  if (::fstat(Out, &There) != 0 || !S_ISREG(There.st_mode) || !SameFile(There, Replaced))
    return Unchanged(EAGAIN, "it was changed while it was saved");
  if (const int Reason = RoomFor(Out, There, Mine.st_size, Reserved); Reason != 0)
    return Unchanged(Reason, SystemReason(Reason));
  if (const int Reason = KeepBytesForReaders(Target, There); Reason != 0)
    return Unchanged(Reason, "no copy of it could be made for the documents open on it: " + SystemReason(Reason));
  // The kept copy is readable by whoever could read the file, and on disk before the file changes.
  TFilePermissions::OfFile(Target, Replaced).GiveAsFarAsSafe(Fd);
  if (::fsync(Fd) != 0) return Unchanged(errno, SystemReason(errno));
  std::string Kept;
  if (const int Reason = KeepBeside(Work, Target, Kept); Reason != 0)
    return Unchanged(Reason, "the new version could not be kept beside it: " + SystemReason(Reason));
  if (!SyncFolder(FolderOf(Target))) {
    const int Reason = errno;
    // Not yet known to outlive a crash: back under its work file's name, which the caller removes.
    if (::rename(Kept.c_str(), Work.c_str()) == 0)
      return Unchanged(Reason, "its folder could not be written to disk: " + SystemReason(Reason));
  }
  if (const TCopyResult Copied = CopyBytesOver(Fd, Out, Mine.st_size); Copied.Reason != 0) {
    if (Copied.Copied == 0) {
      ::unlink(Kept.c_str());
      return Unchanged(Copied.Reason, SystemReason(Copied.Reason));
    }
    Error = Why + SystemReason(Copied.Reason) + ". It is left part written; its whole new version is kept in \"" +
            Kept + "\"";
    return Copied.Reason;
  }
  ::unlink(Kept.c_str());
  SyncFolder(FolderOf(Target));
  return 0;
}

std::vector<std::string> KeptVersionsOf(const std::string& File) {
  const TKeptName Parts = KeptNameOf(File);
  std::vector<std::string> Kept;
  DIR* Listing = ::opendir(Parts.Folder.c_str());
  if (Listing == nullptr) return Kept;
  const size_t Length = Parts.Prefix.size() + kRandomNameLength + Parts.Ending.size();
  while (const dirent* Entry = ::readdir(Listing)) {
    const std::string_view Name(Entry->d_name);
    if (Name.size() != Length || !Name.starts_with(Parts.Prefix) || !Name.ends_with(Parts.Ending) ||
        !IsRandomNamePart(Name.substr(Parts.Prefix.size(), kRandomNameLength)))
      continue;
    const std::string Path = (Parts.Folder == "/" ? "/" : Parts.Folder + "/") + std::string(Name);
    struct stat St;
    if (::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode)) Kept.push_back(Path);
  }
  ::closedir(Listing);
  std::sort(Kept.begin(), Kept.end());
  return Kept;
}

std::string KeptVersionsNotice(const std::string& File) {
  const std::vector<std::string> Kept = KeptVersionsOf(File);
  if (Kept.empty()) return {};
  std::string Names;
  for (const std::string& Name : Kept) Names += (Names.empty() ? "\"" : ", \"") + Name + "\"";
  return "a save into \"" + File + "\" did not end, and the file may be part written; the whole version it was " +
         "writing is kept in " + Names;
}

void SetInPlaceWriteProgress(std::function<int(int64_t)> Progress) {
  std::lock_guard<std::mutex> Lock(gProgressMutex);
  gProgress = std::move(Progress);
}

}  // namespace platform
