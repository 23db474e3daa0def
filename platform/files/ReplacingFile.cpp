#include "platform/files/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/files/DescriptorStream.h"
#include "platform/files/FilePermissions.h"
#include "platform/files/FileSteps.h"
#include "platform/files/InPlaceWrite.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/OpenReaders.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

namespace {

// What a target that is neither a regular file nor a folder is, for messages.
const char* KindOfSpecialFile(mode_t Mode) {
  if (S_ISFIFO(Mode)) return "a FIFO";
  if (S_ISCHR(Mode)) return "a character device";
  if (S_ISBLK(Mode)) return "a block device";
  if (S_ISSOCK(Mode)) return "a socket";
  return "not a regular file";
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

namespace {

// Whether A and B lie in the same folder.
bool InOneFolder(const std::string& A, const std::string& B) {
  struct stat Fa, Fb;
  return ::stat(FolderOf(A).c_str(), &Fa) == 0 && ::stat(FolderOf(B).c_str(), &Fb) == 0 && SameFile(Fa, Fb);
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
  slot_ = ListOpenTemporaryFile(temp_);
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
  UnlistOpenTemporaryFile(slot_);
}

platform::TStream& TPDFReplacingFile::Stream() { return *stream_; }

void TPDFReplacingFile::MadeFrom(const TOpenReader* Source) {
  if (Source != nullptr) sources_.push_back(Source);
}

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
  // The last moment before the target changes: what was written from a file another program
  // changed is not whole, or undoes that program's save.
  std::string Why;
  for (const TOpenReader* Source : sources_)
    if (Reason == 0 && !Source->Unchanged()) {
      Reason = EAGAIN;
      Why = Source->ChangedReason() + "; nothing was written";
    }
  // Renamed while still open and locked: a closed temporary file would look abandoned to the
  // clean-up of another writer of the same target.
  struct stat Replaced;
  const bool OverAFile = Reason == 0 && ::lstat(target_.c_str(), &Replaced) == 0 && S_ISREG(Replaced.st_mode);
  if (OverAFile) Why = ReadOnlyTargetReason(target_);
  if (OverAFile && !Why.empty()) Reason = EACCES;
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
  UnlistOpenTemporaryFile(slot_);
  slot_ = -1;
  if (synced_) SyncFolder(folder_);
  return true;
}

TCopyResult TPDFReplacingFile::WriteFileData(int From) {
  const TCopyResult Copied = CopyFileData(From, fd_, -1);
  // A write that comes short is kept as the stream keeps its own, and the commit refuses with it.
  if (Copied.Reason != 0 && !Copied.WhileReading && stream_->Error == 0) stream_->Error = Copied.Reason;
  return Copied;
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
    const TCopyResult Copied = Out.WriteFileData(In);
    ::close(In);
    const int ReadFailure = Copied.WhileReading ? Copied.Reason : 0;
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

}  // namespace platform
