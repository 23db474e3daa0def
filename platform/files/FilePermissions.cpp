#include "platform/files/FilePermissions.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/files/KeptVersions.h"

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

// The user's own extended attributes of Path (links not followed), names and values; false when
// they are there but could not be read.
constexpr char kUserNamespace[] = "user.";

bool ReadUserAttributes(const std::string& Path, std::vector<std::pair<std::string, std::string>>& Out) {
  Out.clear();
  std::string Names;
  for (int Try = 0;; ++Try) {
    const ssize_t Size = ::llistxattr(Path.c_str(), nullptr, 0);
    if (Size < 0) return NoSuchAttribute(errno);
    Names.assign(size_t(Size), '\0');
    const ssize_t Got = ::llistxattr(Path.c_str(), Names.data(), Names.size());
    if (Got >= 0) {
      Names.resize(size_t(Got));
      break;
    }
    if (errno != ERANGE || Try == 3) return false;
  }
  for (size_t At = 0; At < Names.size();) {
    const std::string Name(Names.c_str() + At);
    At += Name.size() + 1;
    // The records that tie a kept version to its file stay with that file.
    if (Name.rfind(kUserNamespace, 0) != 0 || IsKeptVersionRecord(Name)) continue;
    std::string Value;
    if (!ReadAttribute(Path, Name.c_str(), Value)) return false;
    Out.emplace_back(Name, std::move(Value));
  }
  return true;
}

// The entries of an ACL attribute: a 32-bit version (2), then per entry a 16-bit tag, 16-bit
// permissions and a 32-bit id, all little-endian, ordered by tag and then id, as the system keeps
// them (the tags' numbers run in that order).
constexpr unsigned kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

struct TAclEntry {
  unsigned Tag = 0, Perm = 0;
  uint32_t Id = kNoId;
};

// False when List is no ACL.
bool ParseList(const std::string& List, std::vector<TAclEntry>& Entries) {
  Entries.clear();
  if (List.size() < 4 || (List.size() - 4) % 8 != 0) return false;
  const auto U16 = [&List](size_t At) { return unsigned(uint8_t(List[At])) | unsigned(uint8_t(List[At + 1])) << 8; };
  if (U16(0) != 2 || U16(2) != 0) return false;
  for (size_t At = 4; At < List.size(); At += 8)
    Entries.push_back({U16(At), U16(At + 2) & 7, uint32_t(U16(At + 4)) | uint32_t(U16(At + 6)) << 16});
  return true;
}

std::string ListOf(std::vector<TAclEntry> Entries) {
  std::sort(Entries.begin(), Entries.end(),
            [](const TAclEntry& A, const TAclEntry& B) { return A.Tag != B.Tag ? A.Tag < B.Tag : A.Id < B.Id; });
  std::string List = {2, 0, 0, 0};
  const auto Put = [&List](uint32_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I) List += char((Value >> (8 * I)) & 0xFF);
  };
  for (const TAclEntry& E : Entries) {
    Put(E.Tag, 2);
    Put(E.Perm, 2);
    Put(E.Id, 4);
  }
  return List;
}

// The permissions of the entry tagged Tag, -1 when there is none.
int PermOf(const std::vector<TAclEntry>& Entries, unsigned Tag) {
  for (const TAclEntry& E : Entries)
    if (E.Tag == Tag) return int(E.Perm);
  return -1;
}

// The mode bits a file created with 0666 takes from the default ACL List, as the system derives
// them: the owner's and others' entries and the mask (or, without a mask, the owning group's
// entry) each cut to what 0666 allows. -1 when List is no ACL.
int ModeFromDefaultList(const std::string& List) {
  std::vector<TAclEntry> Entries;
  if (!ParseList(List, Entries)) return -1;
  const int User = PermOf(Entries, kUserObj), Group = PermOf(Entries, kGroupObj), Mask = PermOf(Entries, kMask),
            Other = PermOf(Entries, kOther);
  if (User < 0 || Group < 0 || Other < 0) return -1;
  return (User & 6) << 6 | ((Mask >= 0 ? Mask : Group) & 6) << 3 | (Other & 6);
}

// The access list and mode of a copy of a file of Mode and access list List (empty for none) that
// the caller owns in place of Owner (unless OwnerGiven) and whose group is the caller's in place of
// the file's own (unless GroupGiven): whoever could read the file reads the copy, and no one more.
// The file's owner gets its owner's rights by an entry of its own, and so does the file's group
// (Group) where the copy's group is not the file's: the copy's own group gets nothing; a named
// entry keeps what the file's mask left it. List empty where the mode says all.
void ListForCopy(const std::string& List, unsigned Mode, uid_t Owner, gid_t Group, bool OwnerGiven, bool GroupGiven,
                 std::string& CopyList, unsigned& CopyMode) {
  std::vector<TAclEntry> Entries;
  if (List.empty() || !ParseList(List, Entries))
    Entries = {{kUserObj, (Mode >> 6) & 7}, {kGroupObj, (Mode >> 3) & 7}, {kOther, Mode & 7}};
  const int OldMask = PermOf(Entries, kMask);
  std::vector<TAclEntry> Copy;
  unsigned GroupPerm = 0;
  for (TAclEntry E : Entries) {
    if (E.Tag == kMask) continue;
    if ((E.Tag == kUser || E.Tag == kGroup || E.Tag == kGroupObj) && OldMask >= 0) E.Perm &= unsigned(OldMask);
    if (E.Tag == kGroupObj && !GroupGiven) std::swap(E.Perm, GroupPerm);
    Copy.push_back(E);
  }
  if (GroupPerm != 0) {
    const auto Named = std::find_if(Copy.begin(), Copy.end(),
                                    [Group](const TAclEntry& E) { return E.Tag == kGroup && E.Id == uint32_t(Group); });
    if (Named != Copy.end())
      Named->Perm |= GroupPerm;
    else
      Copy.push_back({kGroup, GroupPerm, uint32_t(Group)});
  }
  const unsigned OwnerPerm = unsigned(std::max(PermOf(Entries, kUserObj), 0));
  if (!OwnerGiven) {
    const auto Named = std::find_if(Copy.begin(), Copy.end(),
                                    [Owner](const TAclEntry& E) { return E.Tag == kUser && E.Id == uint32_t(Owner); });
    if (Named != Copy.end())
      Named->Perm |= OwnerPerm;
    else
      Copy.push_back({kUser, OwnerPerm, uint32_t(Owner)});
  }
  unsigned Mask = 0;
  bool HasNamed = false;
  for (const TAclEntry& E : Copy) {
    if (E.Tag == kUser || E.Tag == kGroup || E.Tag == kGroupObj) Mask |= E.Perm;
    HasNamed = HasNamed || E.Tag == kUser || E.Tag == kGroup;
  }
  const unsigned GroupBits = HasNamed ? Mask : unsigned(std::max(PermOf(Copy, kGroupObj), 0));
  CopyMode = OwnerPerm << 6 | GroupBits << 3 | unsigned(std::max(PermOf(Copy, kOther), 0));
  if (!HasNamed) {
    CopyList.clear();
    return;
  }
  Copy.push_back({kMask, Mask, kNoId});
  CopyList = ListOf(std::move(Copy));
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
  P.attributesRead_ = ReadUserAttributes(File, P.attributes_);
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
    if (!GiveAttributes(Fd)) {
      Lost = "its extended attributes";
      return false;
    }
  }
  (void)::fchmod(Fd, mode_);
  return true;
}

bool TFilePermissions::GiveAttributes(int Fd) const {
  if (!attributesRead_) return false;
  for (const auto& [Name, Value] : attributes_)
    if (::fsetxattr(Fd, Name.c_str(), Value.data(), Value.size(), 0) != 0) return false;
  return true;
}

void TFilePermissions::GiveAsFarAsSafe(int Fd) const {
  if (!ofFile_) {
    (void)::fchmod(Fd, mode_);
    return;
  }
  struct stat Now;
  if (::fstat(Fd, &Now) != 0) return;
  // The owner where it may be given (root); the group where the caller belongs to it.
  const bool OwnerGiven = Now.st_uid == owner_ || ::fchown(Fd, owner_, gid_t(-1)) == 0;
  const bool GroupGiven = Now.st_gid == group_ || ::fchown(Fd, uid_t(-1), group_) == 0;
  std::string List;
  unsigned Mode = mode_ & 0777;
  if (listRead_) ListForCopy(list_, mode_ & 0777, owner_, group_, OwnerGiven, GroupGiven, List, Mode);
  const bool Listed = listRead_ && (List.empty() ? ::fremovexattr(Fd, kAccessList) == 0 || NoSuchAttribute(errno)
                                                 : ::fsetxattr(Fd, kAccessList, List.data(), List.size(), 0) == 0);
  // Without a list (a file system that keeps none) the mode alone stands: the owner's entry and the
  // named ones are lost, but no one gets more than the file gave.
  if (!Listed) {
    std::string None;
    ListForCopy(std::string(), mode_ & 0777, owner_, group_, true, true, None, Mode);
    if (!GroupGiven) Mode &= ~0070u;
    (void)::fremovexattr(Fd, kAccessList);
  }
  (void)GiveAttributes(Fd);
  (void)::fchmod(Fd, Mode);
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
  if (S_ISREG(St.st_mode) && (St.st_mode & 0222) == 0) return ReadOnlyText(File);
  if (::faccessat(AT_FDCWD, File.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM)) return {};
  return ReadOnlyText(File);
}

void RefuseReadOnlyTarget(const std::string& File) {
  if (!ReadOnlyTargetReason(File).empty()) throw EReadOnlyTarget(File);
}

}  // namespace platform
