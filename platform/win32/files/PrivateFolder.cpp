#include "platform/win32/files/PrivateFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/rtl/ReplacingFile.h"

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
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string Made;
  int Error = EEXIST;
  for (int Attempt = 0; Attempt < 100 && Made.empty() && Error == EEXIST; ++Attempt) {
    unsigned char Random[6];
    if (getrandom(Random, sizeof Random, 0) != ssize_t(sizeof Random)) {
      Error = errno ? errno : EIO;
      break;
    }
    std::string Name = Prefix;
    for (unsigned char R : Random) Name += kLetters[R % (sizeof kLetters - 1)];
    if (mkdirat(Fd, Name.c_str(), 0700) == 0)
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
    std::error_code Gone;
    if (std::filesystem::remove_all(It->path(), Gone) > 0 && !Gone) ++Removed;
  }
  return Removed;
}

}  // namespace platform::win32
