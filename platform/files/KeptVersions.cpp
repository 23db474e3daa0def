#include "platform/files/KeptVersions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

#include "platform/files/FileSteps.h"
#include "platform/files/WorkFiles.h"

namespace platform {

namespace {

// What a copy's name carries between its stem and its random part. Unlike a work file's tag it is
// never taken by a clean-up, whatever the name begins with (a hidden document's copy is hidden too).
constexpr std::string_view kKeptTag = "~quillmark-new~";
// The same, for a name that had to be cut: followed by the whole name's hash and "~".
constexpr std::string_view kCutTag = "~quillmark-new-";
constexpr size_t kHashDigits = 16;
// What both tags begin with: no document's name but a copy's carries it.
constexpr std::string_view kCopyMark = "~quillmark-new";
// The most of an extension a copy's name keeps, beside a stem cut to 100 bytes: the name stays
// within the system's 255 bytes however long the file's extension is.
constexpr size_t kExtensionBytes = 100;

// The records (see the header). The file's holds entries of a state letter and a copy's absolute
// name, each ended by a zero byte; the copy's holds "DEVICE INODE " and the file's absolute name.
constexpr char kFileRecord[] = "user.quillmark.kept";
constexpr char kCopyRecord[] = "user.quillmark.kept-for";
constexpr char kUnderWay = 'U', kEarlier = 'O';
// A record larger than this is none of ours: it is not read.
constexpr size_t kRecordBytes = 64 * 1024;

bool NoAttribute(int Error) { return Error == ENODATA || Error == ENOTSUP || Error == EOPNOTSUPP; }

// An attribute read through Fd, or of Path (links not followed) when Fd is negative. False when
// there is none or it cannot be read.
bool ReadRecord(int Fd, const std::string& Path, const char* Name, std::string& Value) {
  for (int Try = 0; Try < 4; ++Try) {
    const ssize_t Size = Fd >= 0 ? ::fgetxattr(Fd, Name, nullptr, 0) : ::lgetxattr(Path.c_str(), Name, nullptr, 0);
    if (Size < 0 || size_t(Size) > kRecordBytes) return false;
    Value.assign(size_t(Size), '\0');
    const ssize_t Got = Fd >= 0 ? ::fgetxattr(Fd, Name, Value.data(), Value.size())
                                : ::lgetxattr(Path.c_str(), Name, Value.data(), Value.size());
    if (Got >= 0) {
      Value.resize(size_t(Got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// Sixteen hex digits of Bytes (FNV-1a, 64 bits): names that share their first bytes part here.
std::string NameHash(std::string_view Bytes) {
  uint64_t Hash = 14695981039346656037ull;
  for (const char C : Bytes) Hash = (Hash ^ uint8_t(C)) * 1099511628211ull;
  char Text[kHashDigits + 1];
  std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Hash));
  return Text;
}

// The parts of the names of Path's copies: the folder, what comes before the random part and what
// after it; for a name that had to be cut, also the prefix earlier versions gave, which did not
// tell two such names apart.
struct TKeptName {
  std::string Folder, Prefix, Ending, OldPrefix;
};

std::string NameOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The stem and extension of Name as the copies' names cut them; whether either was cut.
bool CutName(const std::string& Name, std::string& Stem, std::string& Extension) {
  // A leading dot marks a hidden file, not an extension.
  const size_t Dot = Name.rfind('.');
  const bool HasExtension = Dot != std::string::npos && Dot > 0;
  const std::string WholeStem = HasExtension ? Name.substr(0, Dot) : Name;
  const std::string WholeExtension = HasExtension ? Name.substr(Dot) : std::string();
  Stem = ShortStem(WholeStem);
  Extension = ShortStem(WholeExtension, kExtensionBytes);
  return Stem.size() != WholeStem.size() || Extension.size() != WholeExtension.size();
}

TKeptName KeptNameOf(const std::string& Path) {
  const std::string Name = NameOf(Path);
  std::string Stem, Extension;
  TKeptName Parts{FolderOf(Path), "", "", ""};
  if (CutName(Name, Stem, Extension)) {
    Parts.Prefix = Stem + std::string(kCutTag) + NameHash(Name) + "~";
    Parts.OldPrefix = Stem + std::string(kKeptTag);
  } else {
    Parts.Prefix = Stem + std::string(kKeptTag);
  }
  Parts.Ending = Extension;
  return Parts;
}

// Whether Name is Prefix, a random part and Ending.
bool IsNamed(std::string_view Name, const std::string& Prefix, const std::string& Ending) {
  return !Prefix.empty() && Name.size() == Prefix.size() + kRandomNameLength + Ending.size() &&
         Name.starts_with(Prefix) && Name.ends_with(Ending) &&
         IsRandomNamePart(Name.substr(Prefix.size(), kRandomNameLength));
}

// Whether the copy record Record names the file Me, whose real name is Real: by its device and
// inode, or by its name (the file was replaced since, by a save that ended).
bool NamesTheFile(const std::string& Record, const struct stat& Me, const std::string& Real) {
  unsigned long long Device = 0, Inode = 0;
  int Used = 0;
  if (std::sscanf(Record.c_str(), "%llu %llu %n", &Device, &Inode, &Used) != 2 || Used <= 0) return false;
  if (Device == static_cast<unsigned long long>(Me.st_dev) && Inode == static_cast<unsigned long long>(Me.st_ino))
    return true;
  return std::string_view(Record).substr(size_t(Used)) == Real;
}

std::string CopyRecordOf(const struct stat& Target, const std::string& TargetPath) {
  return std::to_string(static_cast<unsigned long long>(Target.st_dev)) + " " +
         std::to_string(static_cast<unsigned long long>(Target.st_ino)) + " " + TargetPath;
}

std::string RealName(const std::string& File) {
  std::unique_ptr<char, decltype(&std::free)> Real(::realpath(File.c_str(), nullptr), &std::free);
  return Real ? std::string(Real.get()) : AbsoluteName(File);
}

}  // namespace

std::string AbsoluteName(const std::string& Path) {
  const std::string Folder = FolderOf(Path);
  std::unique_ptr<char, decltype(&std::free)> Real(::realpath(Folder.c_str(), nullptr), &std::free);
  if (!Real) return Path;
  const std::string Base = Real.get();
  return (Base == "/" ? Base : Base + "/") + NameOf(Path);
}

std::vector<TKeptVersion> FindKeptVersions(int Fd, const std::string& File) {
  std::vector<TKeptVersion> Found;
  struct stat Me;
  if (::fstat(Fd, &Me) != 0) return Found;
  const std::string Real = RealName(File);
  const auto Known = [&Found](const struct stat& St) {
    return std::any_of(Found.begin(), Found.end(),
                       [&St](const TKeptVersion& K) { return K.Device == St.st_dev && K.Inode == St.st_ino; });
  };
  // A save writes its copy whole before it writes the file: a file last written before its copy was
  // (to the clock's grain: a tie counts as written) was not written by that save, nor since.
  const auto WrittenBefore = [&Me](const struct stat& Copy) {
    return Me.st_mtim.tv_sec != Copy.st_mtim.tv_sec ? Me.st_mtim.tv_sec < Copy.st_mtim.tv_sec
                                                    : Me.st_mtim.tv_nsec < Copy.st_mtim.tv_nsec;
  };
  const auto Add = [&Found, &WrittenBefore](const std::string& Path, bool SaveEnded, const struct stat& St) {
    using S = TKeptVersion::TState;
    const S State = WrittenBefore(St) ? S::Untouched : SaveEnded ? S::Older : S::Unfinished;
    Found.push_back({Path, State, int64_t(St.st_mtime), St.st_dev, St.st_ino});
  };
  // The file's record, which every name of the file reads.
  std::string Record;
  if (ReadRecord(Fd, "", kFileRecord, Record)) {
    for (size_t At = 0; At < Record.size();) {
      size_t End = Record.find('\0', At);
      if (End == std::string::npos) End = Record.size();
      const std::string_view Entry(Record.data() + At, End - At);
      At = End + 1;
      if (Entry.size() < 2 || (Entry[0] != kUnderWay && Entry[0] != kEarlier)) continue;
      const std::string Path(Entry.substr(1));
      const bool UnderWay = Entry[0] == kUnderWay;
      struct stat St;
      if (::lstat(Path.c_str(), &St) != 0) {
        if (UnderWay && errno == ENOENT) Found.push_back({Path, TKeptVersion::TState::Gone, 0, 0, 0});
        continue;
      }
      // A record another program carried to another file (a copy of the file with its attributes)
      // is not this file's.
      std::string Owner;
      if (!S_ISREG(St.st_mode) || Known(St) ||
          (ReadRecord(-1, Path, kCopyRecord, Owner) && !NamesTheFile(Owner, Me, Real)))
        continue;
      Add(Path, !UnderWay, St);
    }
  }
  // Beside the file's real name: copies whose own record names the file, which the file's record
  // no longer holds (a later save ended, or replaced the file) or never held (their save was
  // stopped before it recorded them, and wrote nothing), and copies with no record that their
  // names tie to it.
  const TKeptName Parts = KeptNameOf(Real);
  DIR* Listing = ::opendir(Parts.Folder.c_str());
  if (Listing != nullptr) {
    std::vector<std::string> OldNamed;
    bool OldNamesShared = false;
    std::string Mine, MineExtension;
    CutName(NameOf(Real), Mine, MineExtension);
    const std::string Base = Parts.Folder == "/" ? "/" : Parts.Folder + "/";
    while (const dirent* Entry = ::readdir(Listing)) {
      const std::string_view Name(Entry->d_name);
      const bool Current = IsNamed(Name, Parts.Prefix, Parts.Ending);
      const bool Old = !Current && IsNamed(Name, Parts.OldPrefix, Parts.Ending);
      if (!Current && !Old) {
        // Names cut as this file's was, which an earlier version's copy names alike.
        std::string Stem, Extension;
        if (!Parts.OldPrefix.empty() && Name != NameOf(Real) && Name.find(kCopyMark) == std::string_view::npos &&
            CutName(std::string(Name), Stem, Extension) && Stem == Mine && Extension == MineExtension)
          OldNamesShared = true;
        continue;
      }
      const std::string Path = Base + std::string(Name);
      struct stat St;
      if (::lstat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || Known(St)) continue;
      std::string Owner;
      if (ReadRecord(-1, Path, kCopyRecord, Owner)) {
        if (NamesTheFile(Owner, Me, Real)) Add(Path, true, St);
      } else if (Current) {
        Found.push_back({Path, TKeptVersion::TState::Unknown, int64_t(St.st_mtime), St.st_dev, St.st_ino});
      } else {
        OldNamed.push_back(Path);
      }
    }
    ::closedir(Listing);
    // An earlier version's copy of a cut name is this file's only where no other file's name is
    // cut alike.
    for (const std::string& Path : OldNamesShared ? std::vector<std::string>() : OldNamed) {
      struct stat St;
      if (::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !Known(St))
        Found.push_back({Path, TKeptVersion::TState::Unknown, int64_t(St.st_mtime), St.st_dev, St.st_ino});
    }
  }
  // Unfinished first, as the file's record lists them (the latest save's copy leading); then the
  // others, by name.
  const auto Rank = [](TKeptVersion::TState S) {
    return S == TKeptVersion::TState::Older || S == TKeptVersion::TState::Unknown ? 1 : 0;
  };
  std::stable_sort(Found.begin(), Found.end(), [&Rank](const TKeptVersion& A, const TKeptVersion& B) {
    if (Rank(A.State) != Rank(B.State)) return Rank(A.State) < Rank(B.State);
    return Rank(A.State) == 1 && A.Path < B.Path;
  });
  return Found;
}

std::vector<std::string> KeptVersionsOf(const std::string& File) {
  std::vector<std::string> Paths;
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return Paths;
  for (const TKeptVersion& K : FindKeptVersions(Fd, File)) Paths.push_back(K.Path);
  ::close(Fd);
  return Paths;
}

std::string KeptVersionDate(int64_t Written) {
  const time_t T = static_cast<time_t>(Written);
  struct tm L {};
  if (::localtime_r(&T, &L) == nullptr) return std::to_string(Written);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d", L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour,
                L.tm_min);
  return Text;
}

std::string UnfinishedCopiesList(const std::vector<TKeptVersion>& Kept) {
  std::string List;
  for (const TKeptVersion& K : Kept)
    if (K.State == TKeptVersion::TState::Unfinished) List += (List.empty() ? "\"" : ", \"") + K.Path + "\"";
  return List;
}

std::string KeptVersionsNotice(const std::vector<TKeptVersion>& Kept, const std::string& File) {
  using S = TKeptVersion::TState;
  const std::string Name = "\"" + File + "\"", Unfinished = UnfinishedCopiesList(Kept);
  std::string Sentences;
  for (const TKeptVersion& K : Kept) {
    const std::string Copy = "\"" + K.Path + "\"", Date = KeptVersionDate(K.Written);
    std::string Said;
    switch (K.State) {
      case S::Unfinished:
        break;
      case S::Untouched:
        Said = "a save into " + Name + " did not end before it wrote into the file, which is as it was; the " +
               "whole version it was writing is kept in " + Copy;
        break;
      case S::Gone:
        Said = "a save into " + Name + " did not end, and the file may be part written; the whole version it was " +
               "writing was kept in " + Copy + ", which is no longer there";
        break;
      case S::Older:
        Said = "an earlier save into " + Name + " did not end; the whole version it was writing on " + Date +
               " is kept in " + Copy + ", and the file was saved whole after it: that copy is an older version";
        break;
      case S::Unknown:
        Said = "a save into " + Name + " that did not end kept the whole version it was writing on " + Date + " in " +
               Copy + "; unless the file was saved whole since then, it may be part written";
        break;
    }
    if (!Said.empty()) Sentences += (Sentences.empty() ? "" : "; ") + Said;
  }
  if (!Unfinished.empty())
    Sentences = "a save into " + Name + " did not end, and the file may be part written; the whole version it was " +
                "writing is kept in " + Unfinished + (Sentences.empty() ? "" : "; " + Sentences);
  return Sentences;
}

std::string KeptVersionsNotice(int Fd, const std::string& File) {
  return KeptVersionsNotice(FindKeptVersions(Fd, File), File);
}

std::string NewKeptName(const std::string& Target) {
  const TKeptName Parts = KeptNameOf(Target);
  return (Parts.Folder == "/" ? "/" : Parts.Folder + "/") + Parts.Prefix + RandomNamePart(kRandomNameLength) +
         Parts.Ending;
}

bool MarkKeptCopy(int Copy, const struct stat& Target, const std::string& TargetPath) {
  const std::string Record = CopyRecordOf(Target, TargetPath);
  return ::fsetxattr(Copy, kCopyRecord, Record.data(), Record.size(), 0) == 0;
}

void UnmarkKeptCopy(int Copy) { (void)::fremovexattr(Copy, kCopyRecord); }

bool RecordKeptVersions(int Out, const std::string& Copy, const std::vector<TKeptVersion>& Earlier) {
  std::string Record;
  if (!Copy.empty()) Record += kUnderWay + Copy + '\0';
  // A copy its name alone ties to the file is recorded only once a save ended after it.
  using S = TKeptVersion::TState;
  for (const TKeptVersion& K : Earlier)
    if (K.State == S::Unfinished || K.State == S::Untouched || K.State == S::Older)
      Record += (K.State == S::Older ? kEarlier : kUnderWay) + K.Path + '\0';
  const bool Set = Record.empty() ? ::fremovexattr(Out, kFileRecord) == 0 || NoAttribute(errno)
                                  : ::fsetxattr(Out, kFileRecord, Record.data(), Record.size(), 0) == 0;
  return Set && ::fsync(Out) == 0;
}

bool IsKeptVersionRecord(const std::string& Attribute) { return Attribute == kFileRecord || Attribute == kCopyRecord; }

}  // namespace platform
