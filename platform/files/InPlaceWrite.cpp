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
#include <vector>

#include "platform/files/FilePermissions.h"
#include "platform/files/FileSteps.h"
#include "platform/files/KeptVersions.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/OpenReaders.h"

namespace platform {

namespace {

std::mutex gProgressMutex;
std::function<int(int64_t)> gProgress;

// Gives Work, the finished file, its kept name beside Target, never over another file. 0 or the
// system's reason.
int KeepBeside(const std::string& Work, const std::string& Target, std::string& Kept) {
  for (int Try = 0; Try < 10; ++Try) {
    std::string Name = NewKeptName(Target);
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
  const int Reason = ForEachReaderOf(There, [&](int Reader) {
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
  // Having room dates the file on some file systems (ext4) though no byte of it changed: its date
  // goes back where the saver may (its owner), so that a save stopped before its first byte is
  // told from one stopped after it.
  const struct timespec Times[2] = {{0, UTIME_OMIT}, There.st_mtim};
  (void)::futimens(Out, Times);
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

// Whether the Size bytes of A and B are the same (both read at positions of their own).
bool SameBytes(int A, int B, int64_t Size) {
  constexpr size_t kPiece = size_t(1) << 20;
  std::vector<char> Left(kPiece), Right(kPiece);
  for (int64_t At = 0; At < Size;) {
    const size_t Want = size_t(std::min<int64_t>(int64_t(kPiece), Size - At));
    if (::pread(A, Left.data(), Want, off_t(At)) != ssize_t(Want) ||
        ::pread(B, Right.data(), Want, off_t(At)) != ssize_t(Want) || std::memcmp(Left.data(), Right.data(), Want) != 0)
      return false;
    At += int64_t(Want);
  }
  return true;
}

// Of the copies earlier saves kept of the file (There, open for reading as Present when Present is
// not negative), those that hold the very bytes of the file as it stands or of its new version
// (Fd, Size bytes): once the new version is on disk whole, they are the file's previous version,
// which a save replaces, or its present one. Any other copy may be the only whole version of what
// the user saved (a part-written file opened and saved again), and stays.
std::vector<TKeptVersion> KeptCopiesToRetire(const std::vector<TKeptVersion>& Earlier, int Present,
                                             const struct stat& There, int Fd, int64_t Size) {
  std::vector<TKeptVersion> Retired;
  for (const TKeptVersion& K : Earlier) {
    if (K.State == TKeptVersion::TState::Gone) continue;
    const int Copy = ::open(K.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (Copy < 0) continue;
    struct stat St;
    const bool Same = ::fstat(Copy, &St) == 0 && St.st_dev == K.Device && St.st_ino == K.Inode &&
                      ((Present >= 0 && St.st_size == There.st_size && SameBytes(Copy, Present, St.st_size)) ||
                       (St.st_size == Size && SameBytes(Copy, Fd, Size)));
    ::close(Copy);
    if (Same) Retired.push_back(K);
  }
  return Retired;
}

// Removes the copy K while its name still leads to it.
void Retire(const TKeptVersion& K) {
  struct stat Now;
  if (::lstat(K.Path.c_str(), &Now) == 0 && Now.st_dev == K.Device && Now.st_ino == K.Inode)
    (void)::unlink(K.Path.c_str());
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
    ~TClose() {
      if (Fd >= 0) ::close(Fd);
    }
  } Close{Out}, ClosePresent{-1};
  if (::fstat(Out, &There) != 0 || !S_ISREG(There.st_mode) || !SameFile(There, Replaced))
    return Unchanged(EAGAIN, "it was changed while it was saved");
  // The documents of this process open on the file read a copy of it before anything touches the
  // file (having its room may move its times): one that then finds the file changed, however this
  // save ends, was changed by another program.
  if (const int Reason = KeepBytesForReaders(Target, There); Reason != 0)
    return Unchanged(Reason, "no copy of it could be made for the documents open on it: " + SystemReason(Reason));
  // The copies earlier saves that did not end kept of the file, and those of them this save makes
  // needless once it ended.
  ClosePresent.Fd = ::open(Target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  struct stat Present;
  if (ClosePresent.Fd >= 0 && (::fstat(ClosePresent.Fd, &Present) != 0 || !SameFile(Present, There))) {
    ::close(ClosePresent.Fd);
    ClosePresent.Fd = -1;
  }
  const std::vector<TKeptVersion> Earlier = FindKeptVersions(ClosePresent.Fd >= 0 ? ClosePresent.Fd : Out, Target);
  const std::vector<TKeptVersion> Retired = KeptCopiesToRetire(Earlier, ClosePresent.Fd, There, Fd, Mine.st_size);
  std::vector<TKeptVersion> Standing, Staying;
  for (const TKeptVersion& K : Earlier) {
    if (K.State == TKeptVersion::TState::Gone) continue;
    Standing.push_back(K);
    if (std::none_of(Retired.begin(), Retired.end(), [&K](const TKeptVersion& R) { return R.Path == K.Path; }))
      Staying.push_back(K);
  }
  // The kept copy is readable by whoever could read the file, tied to the file, and on disk before
  // the file changes.
  TFilePermissions::OfFile(Target, Replaced).GiveAsFarAsSafe(Fd);
  const std::string Whole = AbsoluteName(Target);
  const bool Marked = MarkKeptCopy(Fd, There, Whole);
  if (::fsync(Fd) != 0) return Unchanged(errno, SystemReason(errno));
  std::string Kept;
  if (const int Reason = KeepBeside(Work, Target, Kept); Reason != 0)
    return Unchanged(Reason, "the new version could not be kept beside it: " + SystemReason(Reason));
  // The file itself names the copy at once, so that every name it has finds the copy, and on disk
  // before its first byte changes. Where that record cannot be had, the copy's own goes too: a copy
  // whose record names the file while the file's does not is taken for one whose save wrote
  // nothing, or that a later save superseded.
  const std::string KeptWhole = AbsoluteName(Kept);
  if (Marked && !RecordKeptVersions(Out, KeptWhole, Standing) && !RecordKeptVersions(Out, KeptWhole, {})) {
    UnmarkKeptCopy(Fd);
    (void)::fsync(Fd);
  }
  if (!SyncFolder(FolderOf(Target))) {
    const int Reason = errno;
    // Not yet known to outlive a crash: back under its work file's name, which the caller removes.
    if (::rename(Kept.c_str(), Work.c_str()) == 0) {
      if (Marked) (void)RecordKeptVersions(Out, "", Standing);
      return Unchanged(Reason, "its folder could not be written to disk: " + SystemReason(Reason));
    }
  }
  // Room for the new version is had only once the file names its copy: having it dates the file
  // where its date cannot be put back, and a copy older than its file that the file does not name
  // is taken for one a later save superseded. Refused, the copy goes back under its work file's name.
  if (const int Reason = RoomFor(Out, There, Mine.st_size, Reserved); Reason != 0) {
    if (::rename(Kept.c_str(), Work.c_str()) == 0 && Marked) (void)RecordKeptVersions(Out, "", Standing);
    return Unchanged(Reason, SystemReason(Reason));
  }
  if (const TCopyResult Copied = CopyBytesOver(Fd, Out, Mine.st_size); Copied.Reason != 0) {
    if (Copied.Copied == 0) {
      // The file as it was: its record as it was.
      if (Marked) (void)RecordKeptVersions(Out, "", Standing);
      ::unlink(Kept.c_str());
      return Unchanged(Copied.Reason, SystemReason(Copied.Reason));
    }
    Error = Why + SystemReason(Copied.Reason) + ". It is left part written; its whole new version is kept in \"" +
            Kept + "\"";
    return Copied.Reason;
  }
  // The file is on disk whole: the copies of earlier saves that stay are older versions now, and
  // its record says so before this save's copy goes.
  std::vector<TKeptVersion> Older = Staying;
  for (TKeptVersion& K : Older) K.State = TKeptVersion::TState::Older;
  if (Marked || !Older.empty()) (void)RecordKeptVersions(Out, "", Older);
  ::unlink(Kept.c_str());
  for (const TKeptVersion& K : Retired) Retire(K);
  SyncFolder(FolderOf(Target));
  return 0;
}

void SetInPlaceWriteProgress(std::function<int(int64_t)> Progress) {
  std::lock_guard<std::mutex> Lock(gProgressMutex);
  gProgress = std::move(Progress);
}

}  // namespace platform
