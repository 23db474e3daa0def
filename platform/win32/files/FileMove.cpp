#include "platform/win32/files/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <string>

#include "platform/rtl/ReplacingFile.h"
#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

bool Fail(int Errno) {
  SetLastError(ErrorFromErrno(Errno));
  return false;
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

bool SyncFolder(const std::string& Path) {
  const int Fd = ::open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Ok = ::fsync(Fd) == 0;
  ::close(Fd);
  return Ok;
}

// Writes Source's bytes into a new file beside Target, flushes it and renames it over Target.
bool CopyOver(const std::string& Source, const std::string& Target, bool Replace) {
  const int In = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return Fail(errno);
  struct stat St {};
  if (::fstat(In, &St) != 0 || !S_ISREG(St.st_mode)) {
    const int E = errno ? errno : EACCES;
    ::close(In);
    return Fail(E);
  }
  std::string Temp;
  int Out = -1;
  for (int Try = 0; Try < 16 && Out < 0; ++Try) {
    Temp = Target + ".move" + std::to_string(Try) + ".tmp";
    Out = CreateLockedFile(Temp, 0600);
    if (Out < 0 && errno != EEXIST) break;
  }
  if (Out < 0) {
    const int E = errno;
    ::close(In);
    return Fail(E);
  }
  int Error = 0;
  char Buffer[1 << 16];
  for (;;) {
    const ssize_t N = ::read(In, Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = errno;
      break;
    }
    if (N == 0) break;
    for (ssize_t Done = 0; Done < N;) {
      const ssize_t W = ::write(Out, Buffer + Done, size_t(N - Done));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) {
        Error = W < 0 ? errno : ENOSPC;
        break;
      }
      Done += W;
    }
    if (Error) break;
  }
  ::close(In);
  if (!Error && ::fsync(Out) != 0) Error = errno;
  // The source's permissions only once the copy is whole: until then it is its owner's alone.
  if (!Error) (void)::fchmod(Out, St.st_mode & 07777);
  if (::close(Out) != 0 && !Error) Error = errno;
  if (!Error && !Replace && ::access(Target.c_str(), F_OK) == 0) Error = EEXIST;
  if (!Error && ::rename(Temp.c_str(), Target.c_str()) != 0) Error = errno;
  if (Error) {
    ::unlink(Temp.c_str());
    if (Error == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    return Fail(Error);
  }
  SyncFolder(Target);
  return true;
}

}  // namespace

BOOL MoveFileExW(const WCHAR* ExistingFileName, const WCHAR* NewFileName, DWORD Flags) {
  if (!ExistingFileName || !NewFileName || !ExistingFileName[0] || !NewFileName[0]) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::string Source = Utf16ToUtf8(ExistingFileName), Target = Utf16ToUtf8(NewFileName);
  if (Source.find('\0') != std::string::npos || Target.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  struct stat St {};
  if (::lstat(Source.c_str(), &St) != 0) return Fail(errno);
  if (S_ISDIR(St.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const bool Replace = Flags & MOVEFILE_REPLACE_EXISTING;
  struct stat Existing {};
  if (::lstat(Target.c_str(), &Existing) == 0) {
    if (!Replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return 0;
    }
    if (S_ISDIR(Existing.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // rename() replaces silently; without REPLACE_EXISTING a target made meanwhile must survive.
  const bool Moved = Replace ? ::rename(Source.c_str(), Target.c_str()) == 0
                             : ::renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0;
  if (Moved) {
    if (Flags & MOVEFILE_WRITE_THROUGH) SyncFolder(Target);
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return 0;
  }
  if (errno != EXDEV) return Fail(errno);
  if (!(Flags & MOVEFILE_COPY_ALLOWED)) return Fail(EXDEV);
  if (!CopyOver(Source, Target, Replace)) return 0;
  if (::unlink(Source.c_str()) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

}  // namespace platform::win32
