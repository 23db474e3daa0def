#include "platform/win32/files/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstring>
#include <filesystem>

#include "platform/files/WorkFiles.h"

namespace platform::win32 {

namespace {

void Tell(std::string* Why, const std::string& Text) {
  if (Why) *Why = Text;
}

std::string ErrorText(int Error) { return std::strerror(Error); }

// The folder opened without following a link at its last step, and checked to be the user's own;
// -1 with the reason otherwise.
int OpenOwnFolder(const std::string& Folder, std::string* Why) {
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) {
    const int Error = errno;
    struct stat St;
    if (lstat(Folder.c_str(), &St) == 0 && S_ISLNK(St.st_mode))
      Tell(Why, "it is a link");
    else if (Error == ENOTDIR)
      Tell(Why, "it is not a folder");
    else
      Tell(Why, ErrorText(Error));
    return -1;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISDIR(St.st_mode)) {
    Tell(Why, "it is not a folder");
  } else if (St.st_uid != geteuid()) {
    Tell(Why, "it belongs to another user (uid " + std::to_string(St.st_uid) + ")");
  } else {
    return Fd;
  }
  close(Fd);
  return -1;
}

// Name with a leading ".", under which a folder is made: RemoveAbandonedFolders, which wants a
// process id right after its prefix, never takes it (a prefix of dots only is followed by a dot).
std::string NameInMaking(const std::string& Name) { return "." + Name; }

// Makes the folder Name in the folder Parent is open on, locked before it takes that name. The lock
// is held for the rest of the process's life (the descriptor is never closed; the system drops the
// lock when the process ends, however it ends): RemoveAbandonedFolders of a process that cannot see
// ours, in another pid namespace, still knows the folder is in use. Made under a name that clean-up
// ignores, it is never found unlocked. False with errno set (EEXIST when the name is taken).
bool MakeLockedFolder(int Parent, const std::string& Name) {
  const std::string Making = NameInMaking(Name);
  if (mkdirat(Parent, Making.c_str(), 0700) != 0) return false;
  const int Held = openat(Parent, Making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Held >= 0) flock(Held, LOCK_EX | LOCK_NB);
  // The lock goes with the folder under its new name. A folder of that name, even an empty one, is
  // never replaced; a file system that cannot promise that is asked first.
  int Moved = renameat2(Parent, Making.c_str(), Parent, Name.c_str(), RENAME_NOREPLACE);
  if (Moved != 0 && errno == EINVAL) {
    struct stat St;
    if (fstatat(Parent, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
      errno = EEXIST;
    else
      Moved = renameat(Parent, Making.c_str(), Parent, Name.c_str());
  }
  if (Moved == 0) return true;
  const int Error = errno;
  unlinkat(Parent, Making.c_str(), AT_REMOVEDIR);
  if (Held >= 0) close(Held);
  errno = Error;
  return false;
}

}  // namespace

bool TakePrivateFolder(const std::string& Folder, std::string* Why) {
  if (Folder.empty()) {
    Tell(Why, "no folder is named");
    return false;
  }
  if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Tell(Why, ErrorText(errno));
    return false;
  }
  const int Fd = OpenOwnFolder(Folder, Why);
  if (Fd < 0) return false;
  struct stat St;
  bool Ok = fstat(Fd, &St) == 0;
  if (Ok && (St.st_mode & 077)) Ok = fchmod(Fd, St.st_mode & 0700) == 0;
  if (!Ok) Tell(Why, "its rights cannot be closed to other users: " + ErrorText(errno));
  close(Fd);
  return Ok;
}

std::string MakeFolderIn(const std::string& Parent, const std::string& Prefix, std::string* Why) {
  if (Parent.empty()) {
    Tell(Why, "no folder is named");
    return std::string();
  }
  const int Fd = OpenOwnFolder(Parent, Why);
  if (Fd < 0) return std::string();
  struct stat St;
  if (fstat(Fd, &St) != 0 || (St.st_mode & 022)) {
    Tell(Why, "other users may write to it");
    close(Fd);
    return std::string();
  }
  std::string Made;
  int Error = EEXIST;
  for (int Attempt = 0; Attempt < 100 && Made.empty() && Error == EEXIST; ++Attempt) {
    std::string Name;
    try {
      Name = Prefix + RandomNamePart(6);
    } catch (const Exception& E) {
      close(Fd);
      Tell(Why, std::string("no folder can be made in it: ") + E.what());
      return std::string();
    }
    if (MakeLockedFolder(Fd, Name))
      Made = Name;
    else
      Error = errno;
  }
  close(Fd);
  if (Made.empty()) {
    Tell(Why, "no folder can be made in it: " + ErrorText(Error));
    return std::string();
  }
  std::string Out = Parent;
  if (Out.back() != '/') Out += '/';
  return Out + Made + "/";
}

int RemoveAbandonedFolders(const std::string& Parent, const std::string& Prefix) {
  int Removed = 0;
  std::error_code Ec;
  for (std::filesystem::directory_iterator It(Parent, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (Name.compare(0, Prefix.size(), Prefix) != 0) continue;
    size_t At = Prefix.size();
    long long Pid = 0;
    while (At < Name.size() && Name[At] >= '0' && Name[At] <= '9' && Pid < (1LL << 31))
      Pid = Pid * 10 + (Name[At++] - '0');
    if (At == Prefix.size() || At >= Name.size() || Name[At] != '-' || Pid <= 0 || Pid >= (1LL << 31)) continue;
    // A process that runs (or that we may not signal) keeps its folder; only a gone one loses it.
    if (!ProcessIsGone(Pid)) continue;
    struct stat St;
    if (::lstat(It->path().c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != ::geteuid()) continue;
    // A process we cannot see (another pid namespace) still holds its folder's lock. Where the file
    // system has no locks the process id decides alone.
    const int Fd = ::open(It->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) continue;
    struct stat Opened;
    const bool Free = ::fstat(Fd, &Opened) == 0 && Opened.st_dev == St.st_dev && Opened.st_ino == St.st_ino &&
                      (::flock(Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
    std::error_code Gone;
    if (Free && std::filesystem::remove_all(It->path(), Gone) > 0 && !Gone) ++Removed;
    ::close(Fd);
  }
  return Removed;
}

}  // namespace platform::win32
