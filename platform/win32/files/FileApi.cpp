/*
 * Carries out Windows file calls on POSIX descriptors, with the descriptor itself as the handle. A
 * wide name is first turned into the file system's bytes; a handle is range-checked before it
 * reaches a system call. Failures leave a Windows code in the thread's last error and return 0 or
 * the call's own invalid value. Share modes are imitated with flock, so they bind only those opens
 * that take such a lock too.
 */
#include "platform/win32/files/FileApi.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/process/Environment.h"

namespace platform::win32 {

namespace {

// Sets the last error itself on failure, so a caller only has to return its own failure value.
bool PathFromWide(const WCHAR* FileName, std::string& path) {
  if (FileName == nullptr || FileName[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The name's own bytes, those that are not UTF-8 included; text that stands for no bytes is no name.
  if (!WideToFileName(FileName, path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// A handle is wider than an int on 64-bit systems; a plain cast could turn an out-of-range value
// into some other open descriptor. INVALID_HANDLE_VALUE also comes out as -1.
int Fd(HANDLE h) {
  if (h < 0 || h > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(h);
}

// Call it straight after the failing system call, before anything else can change errno. Its false
// becomes 0 in functions returning BOOL.
bool FailErrno() {
  SetLastError(ErrorFromErrno(errno));
  return false;
}

}  // namespace

HANDLE CreateFileW(const WCHAR* FileName, DWORD DesiredAccess, DWORD ShareMode, void*, DWORD CreationDisposition, DWORD,
                   HANDLE) {
  std::string path;
  if (!PathFromWide(FileName, path)) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking only for the open itself: a FIFO must not hang us
  const bool wantRead = (DesiredAccess & GENERIC_READ) != 0;
  const bool wantWrite = (DesiredAccess & GENERIC_WRITE) != 0;
  flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Emptying the file waits until the lock is held. O_TRUNC in the open would wipe a file that
  // another handle has locked, even though this call then fails.
  bool truncate = false;
  switch (CreationDisposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT;
      truncate = true;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      truncate = true;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Must be sampled before the open, since O_CREAT makes the file exist. It affects only the last
  // error reported on success.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailErrno();
    return INVALID_HANDLE_VALUE;
  }
  // The code is worked out before the lambda runs, so close() cannot disturb the errno it came
  // from.
  auto fail = [&](DWORD code) {
    ::close(fd);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(ErrorFromErrno(errno));
  // A read-only open() of a directory succeeds on POSIX, so directories have to be refused here.
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  // Sharing is checked before anything is changed, as it is on the original system.
  const int lockOp = (ShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0 ? LOCK_EX : LOCK_SH;
  // flock belongs to the open file description, so two opens within this process conflict as well.
  // With ShareMode 0 the first takes LOCK_EX, and a second open of that file gets
  // ERROR_SHARING_VIOLATION. LOCK_NB makes it fail at once instead of waiting. Pipes and devices
  // are neither locked nor truncated.
  if (S_ISREG(st.st_mode)) {
    int rc;
    do {
      rc = ::flock(fd, lockOp | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno));
    if (truncate && ::ftruncate(fd, 0) != 0) return fail(ErrorFromErrno(errno));
  }
  const bool reportsExisting = CreationDisposition == CREATE_ALWAYS || CreationDisposition == OPEN_ALWAYS;
  // The last error carries information on success too: CREATE_ALWAYS on an existing file returns a
  // valid handle with ERROR_ALREADY_EXISTS.
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return fd;
}

BOOL CloseHandle(HANDLE Object) {
  int fd = Fd(Object);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // close() releases the lock with the descriptor; EINTR still closes on Linux.
  if (::close(fd) != 0 && errno != EINTR) return FailErrno();
  return 1;
}

BOOL ReadFile(HANDLE File, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead, void*) {
  if (NumberOfBytesRead) *NumberOfBytesRead = 0;
  int fd = Fd(File);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (NumberOfBytesToRead == 0) return 1;
  if (Buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t want = NumberOfBytesToRead;
  if (want > static_cast<size_t>(std::numeric_limits<ssize_t>::max())) want = std::numeric_limits<ssize_t>::max();
  ssize_t n;
  do {
    n = ::read(fd, Buffer, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailErrno();
  // One read may deliver less than was asked. At the end of the file the call succeeds with a
  // count of 0.
  if (NumberOfBytesRead) *NumberOfBytesRead = static_cast<DWORD>(n);
  return 1;
}

BOOL WriteFile(HANDLE File, const void* Buffer, DWORD NumberOfBytesToWrite, DWORD* NumberOfBytesWritten, void*) {
  if (NumberOfBytesWritten) *NumberOfBytesWritten = 0;
  int fd = Fd(File);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (NumberOfBytesToWrite == 0) return 1;
  if (Buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(Buffer);
  size_t left = NumberOfBytesToWrite;
  DWORD done = 0;
  // Repeats until the whole buffer is written. If 4 of 10 bytes go out and the next write fails
  // with ENOSPC, the count is 4, the result 0 and the last error ERROR_HANDLE_DISK_FULL.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (NumberOfBytesWritten) *NumberOfBytesWritten = done;
      return FailErrno();
    }
    if (n == 0) break;
    p += n;
    left -= static_cast<size_t>(n);
    done += static_cast<DWORD>(n);
  }
  if (NumberOfBytesWritten) *NumberOfBytesWritten = done;
  return 1;
}

BOOL SetFilePointerEx(HANDLE File, int64_t DistanceToMove, int64_t* NewFilePointer, DWORD MoveMethod) {
  int fd = Fd(File);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  int whence;
  switch (MoveMethod) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  if (whence != SEEK_SET) {
    // Check for a move before the start ourselves, so the reported error is the documented one.
    off_t base = ::lseek(fd, 0, whence);
    if (base < 0) return FailErrno();
    // From position 10, a move of -20 would land at -10 and is refused. Testing the sign first
    // keeps large positive distances out of the addition, where they could overflow.
    if (DistanceToMove < 0 && base + DistanceToMove < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return 0;
    }
  } else if (DistanceToMove < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  off_t r = ::lseek(fd, static_cast<off_t>(DistanceToMove), whence);
  if (r < 0) return FailErrno();
  if (NewFilePointer) *NewFilePointer = r;
  return 1;
}

BOOL SetEndOfFile(HANDLE File) {
  int fd = Fd(File);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return FailErrno();
  int rc;
  do {
    // Cuts the file at the current position, or extends it with zero bytes when the position lies
    // past the end.
    rc = ::ftruncate(fd, pos);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailErrno();
  return 1;
}

BOOL GetFileSizeEx(HANDLE File, int64_t* FileSize) {
  int fd = Fd(File);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (FileSize) *FileSize = st.st_size;
  return 1;
}

DWORD GetFileAttributesW(const WCHAR* FileName) {
  std::string path;
  if (!PathFromWide(FileName, path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    FailErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
  // A read-only file system alone does not set the attribute; missing write permission does, for
  // directories too.
  if (::access(path.c_str(), W_OK) != 0 && errno != EROFS) attr |= FILE_ATTRIBUTE_READONLY;
  std::string base = std::filesystem::path(path).filename().string();
  // Dot files count as hidden, but "." and ".." do not.
  if (base.size() > 1 && base[0] == '.' && base != "..") attr |= FILE_ATTRIBUTE_HIDDEN;
  return attr == 0 ? FILE_ATTRIBUTE_NORMAL : attr;
}

BOOL DeleteFileW(const WCHAR* FileName) {
  std::string path;
  if (!PathFromWide(FileName, path)) return 0;
  // A directory is not removed: Linux answers EISDIR, which becomes ERROR_ACCESS_DENIED.
  if (::unlink(path.c_str()) != 0) return FailErrno();
  return 1;
}

std::u16string GetTempPathText() {
  std::u16string value;
  for (const char16_t* name : {u"temp", u"tmp", u"USERPROFILE"}) {
    if (GetEnvironmentText(name, value) && !value.empty()) break;
    // Drops whatever a failed lookup left, because the steps below take a non-empty value as
    // found.
    value.clear();
  }
  if (value.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != 0) value = FileNameToWide(tmpdir);
  }
  if (value.empty()) value = u"/tmp";
  // The /tmp fallback comes first so that there is a first character to test. A relative "cache"
  // under /home/u ends as "/home/u/cache/"; if it cannot be converted, it stays relative.
  if (value[0] != u'/') {
    std::error_code ec;
    std::string bytes;
    const auto abs = WideToFileName(value, bytes) ? std::filesystem::absolute(std::filesystem::path(bytes), ec)
                                                  : std::filesystem::path();
    if (!ec && !abs.empty()) value = FileNameToWide(abs.string());
  }
  if (value.back() != u'/') value += u'/';
  return value;
}

// For "/tmp/" a buffer of 6 units is filled and 5 returned; a smaller or null one gives 6.
DWORD GetTempPathW(DWORD BufferLength, WCHAR* Buffer) { return CopyTextOut(GetTempPathText(), Buffer, BufferLength); }

}  // namespace platform::win32
