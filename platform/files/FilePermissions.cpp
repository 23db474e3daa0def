#include "platform/files/FilePermissions.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";

// What a file system answers for an attribute it does not keep.
bool NoSuchAttribute(int Error) { return Error == ENODATA || Error == ENOTSUP || Error == EOPNOTSUPP; }

// The attribute Name of Path (links not followed) into Value, empty when there is none. False when
// it is there but could not be read.
bool ReadAttribute(const std::string& Path, const char* Name, std::string& Value) {
  Value.clear();
  // Asked again when it grew between the two calls.
  for (int Try = 0; Try < 4; ++Try) {
    const ssize_t Size = ::lgetxattr(Path.c_str(), Name, nullptr, 0);
    if (Size < 0) return NoSuchAttribute(errno);
    Value.assign(size_t(Size), '\0');
    const ssize_t Got = ::lgetxattr(Path.c_str(), Name, Value.data(), Value.size());
    if (Got >= 0) {
      Value.resize(size_t(Got));
      return true;
    }
    if (errno != ERANGE) {
      Value.clear();
      return NoSuchAttribute(errno);
    }
  }
  Value.clear();
  return false;
}

// The entries of an ACL attribute: a 32-bit version (2), then per entry a 16-bit tag, 16-bit
// permissions and a 32-bit id, all little-endian.
constexpr unsigned kUserObj = 0x01, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// The mode bits a file created with 0666 takes from the default ACL List, as the system derives
// them: the owner's and others' entries and the mask (or, without a mask, the owning group's
// entry) each cut to what 0666 allows. -1 when List is no ACL.
int ModeFromDefaultList(const std::string& List) {
  if (List.size() < 4 || (List.size() - 4) % 8 != 0) return -1;
  const auto U16 = [&List](size_t At) { return unsigned(uint8_t(List[At])) | unsigned(uint8_t(List[At + 1])) << 8; };
  if (U16(0) != 2 || U16(2) != 0) return -1;
  int User = -1, Group = -1, Mask = -1, Other = -1;
  for (size_t At = 4; At < List.size(); At += 8) {
    const int Perm = int(U16(At + 2) & 7);
    switch (U16(At)) {
      case kUserObj:
        User = Perm;
        break;
      case kGroupObj:
        Group = Perm;
        break;
      case kMask:
        Mask = Perm;
        break;
      case kOther:
        Other = Perm;
        break;
      default:
        break;
    }
  }
  if (User < 0 || Group < 0 || Other < 0) return -1;
  return (User & 6) << 6 | ((Mask >= 0 ? Mask : Group) & 6) << 3 | (Other & 6);
}

// 0666 less the process's umask. Read from the process's status page: setting the umask to learn
// it would change it for every thread at that moment (where the page is missing, it is changed to
// the strictest one for that moment).
unsigned UmaskedNewFileMode() {
  unsigned Mask = 0;
  bool Known = false;
  if (std::FILE* Status = std::fopen("/proc/self/status", "re")) {
    char Line[256];
    while (!Known && std::fgets(Line, sizeof Line, Status) != nullptr)
      Known = std::sscanf(Line, "Umask: %o", &Mask) == 1;
    std::fclose(Status);
  }
  if (!Known) {
    static std::mutex Guard;
    std::lock_guard<std::mutex> Lock(Guard);
    Mask = ::umask(077);
    ::umask(Mask);
  }
  return 0666 & ~Mask;
}

std::string UserName(uid_t Uid) {
  passwd Entry;
  passwd* Found = nullptr;
  char Buffer[4096];
  if (::getpwuid_r(Uid, &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found != nullptr) return Found->pw_name;
  return "user " + std::to_string(Uid);
}

std::string GroupName(gid_t Gid) {
  group Entry;
  group* Found = nullptr;
  char Buffer[4096];
  if (::getgrgid_r(Gid, &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found != nullptr) return Found->gr_name;
  return "group " + std::to_string(Gid);
}

std::string ReadOnlyText(const std::string& File) {
  struct stat St;
  const std::string Whose = ::stat(File.c_str(), &St) == 0 && St.st_uid != ::geteuid()
                                ? " (it belongs to " + UserName(St.st_uid) + ")"
                                : std::string();
  return "\"" + File + "\" is read-only" + Whose + "; nothing was written";
}

}  // namespace

TFilePermissions TFilePermissions::OfFile(const std::string& File, const struct stat& St) {
  TFilePermissions P;
  P.ofFile_ = true;
  P.mode_ = St.st_mode & 07777;
  P.owner_ = St.st_uid;
  P.group_ = St.st_gid;
  P.listRead_ = ReadAttribute(File, kAccessList, P.list_);
  return P;
}

TFilePermissions TFilePermissions::ForNewFileIn(const std::string& Folder) {
  TFilePermissions P;
  P.mode_ = NewFileModeIn(Folder);
  return P;
}

bool TFilePermissions::GiveTo(int Fd, std::string& Lost) const {
  Lost.clear();
  if (ofFile_) {
    struct stat Now;
    if (::fstat(Fd, &Now) != 0) {
      Lost = "its permissions";
      return false;
    }
    const bool Owner = Now.st_uid != owner_, Group = Now.st_gid != group_;
    if ((Owner || Group) && ::fchown(Fd, Owner ? owner_ : uid_t(-1), Group ? group_ : gid_t(-1)) != 0) {
      Lost = Owner ? "its owner (" + UserName(owner_) + ")" : "its group (" + GroupName(group_) + ")";
      return false;
    }
    // A file made in a folder with a default ACL has an access ACL of its own, which goes where the
    // replaced file had none.
    const bool Listed = listRead_ && (list_.empty() ? ::fremovexattr(Fd, kAccessList) == 0 || NoSuchAttribute(errno)
                                                    : ::fsetxattr(Fd, kAccessList, list_.data(), list_.size(), 0) == 0);
    if (!Listed) {
      Lost = "its access list";
      return false;
    }
  }
  (void)::fchmod(Fd, mode_);
  return true;
}

unsigned NewFileModeIn(const std::string& Folder) {
  std::string List;
  if (ReadAttribute(Folder.empty() ? std::string(".") : Folder, kDefaultList, List) && !List.empty()) {
    const int Mode = ModeFromDefaultList(List);
    if (Mode >= 0) return unsigned(Mode);
  }
  return UmaskedNewFileMode();
}

EReadOnlyTarget::EReadOnlyTarget(const std::string& File) : EFCreateError(ReadOnlyText(File)), file_(File) {}

std::string ReadOnlyTargetReason(const std::string& File) {
  // Reached (so that a refusal is the file's own, not a folder's on the way) and no folder.
  struct stat St;
  if (::stat(File.c_str(), &St) != 0 || S_ISDIR(St.st_mode)) return {};
  if (::faccessat(AT_FDCWD, File.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM)) return {};
  return ReadOnlyText(File);
}

void RefuseReadOnlyTarget(const std::string& File) {
  if (!ReadOnlyTargetReason(File).empty()) throw EReadOnlyTarget(File);
}

}  // namespace platform
