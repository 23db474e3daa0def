#include "platform/win32/files/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <string>

#include "platform/files/FilePermissions.h"
#include "platform/files/FileSteps.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

// Writes Source's bytes into a new file beside Target, flushes it, gives it Source's permissions
// as a move keeps them (what cannot be given, such as another user's owner, goes as with any move
// across file systems) and renames it over Target (or, without Replace, to Target when nothing is
// there). 0 or the system's reason.
int CopyOver(const std::string& Source, const std::string& Target, bool Replace) {
  const int In = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return errno;
  struct stat St {};
  if (::fstat(In, &St) != 0 || !S_ISREG(St.st_mode)) {
    const int E = errno ? errno : EACCES;
    ::close(In);
    return E;
  }
  std::string Temp;
  int Reason = 0;
  const size_t Slash = Target.rfind('/');
  const int Out = CreateWorkFile(FolderOf(Target), Slash == std::string::npos ? Target : Target.substr(Slash + 1),
                                 ".tmp", Temp, Reason);
  if (Out < 0) {
    ::close(In);
    return Reason != 0 ? Reason : EEXIST;
  }
  int Error = CopyFileData(In, Out, St.st_size).Reason;
  ::close(In);
  if (!Error && ::fsync(Out) != 0) Error = errno;
  // The source's permissions only once the copy is whole: until then it is its owner's alone.
  std::string Lost;
  if (!Error) TFilePermissions::OfFile(Source, St).GiveTo(Out, Lost);
  if (!Error && (Replace ? ::rename(Temp.c_str(), Target.c_str())
                         : ::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE)) != 0)
    Error = errno;
  if (::close(Out) != 0 && !Error) Error = errno;
  if (Error) {
    ::unlink(Temp.c_str());
    return Error;
  }
  SyncFolder(FolderOf(Target));
  return 0;
}

}  // namespace

int MoveFileReason(const std::string& Source, const std::string& Target, DWORD Flags) {
  struct stat St {};
  if (::lstat(Source.c_str(), &St) != 0) return errno;
  if (S_ISDIR(St.st_mode)) return EISDIR;
  const bool Replace = Flags & MOVEFILE_REPLACE_EXISTING;
  struct stat Existing {};
  if (::lstat(Target.c_str(), &Existing) == 0) {
    if (!Replace) return EEXIST;
    if (S_ISDIR(Existing.st_mode)) return EISDIR;
    // A file its user protected is not moved over, as the system's own move refuses it.
    if (S_ISREG(Existing.st_mode) && !ReadOnlyTargetReason(Target).empty()) return EACCES;
  }
  // rename() replaces silently; without REPLACE_EXISTING a target made meanwhile must survive.
  const bool Moved = Replace ? ::rename(Source.c_str(), Target.c_str()) == 0
                             : ::renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0;
  if (Moved) {
    if (Flags & MOVEFILE_WRITE_THROUGH) SyncFolder(FolderOf(Target));
    return 0;
  }
  if (errno != EXDEV || !(Flags & MOVEFILE_COPY_ALLOWED)) return errno;
  if (const int Error = CopyOver(Source, Target, Replace); Error != 0) return Error;
  return ::unlink(Source.c_str()) == 0 ? 0 : errno;
}

BOOL MoveFileExW(const WCHAR* ExistingFileName, const WCHAR* NewFileName, DWORD Flags) {
  if (!ExistingFileName || !NewFileName || !ExistingFileName[0] || !NewFileName[0]) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::string Source, Target;
  if (!WideToFileName(ExistingFileName, Source) || !WideToFileName(NewFileName, Target)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const int Error = MoveFileReason(Source, Target, Flags);
  SetLastError(Error == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(Error));
  return Error == 0 ? 1 : 0;
}

}  // namespace platform::win32
