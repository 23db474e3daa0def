/*
 * Holds the last-error value and two helpers: one translates errno values to Windows codes without
 * storing them, the other hands text to a caller's buffer.
 */
#include "platform/win32/WinTypes.h"

#include <cerrno>
#include <cstring>

namespace platform::win32 {

namespace {
// Each thread has its own copy, so a failure in one thread cannot overwrite the code another is
// about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD Code) { lastError = Code; }

DWORD ErrorFromErrno(int Errno) {
  switch (Errno) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EFBIG:
      return ERROR_HANDLE_DISK_FULL;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      // An unlisted errno still yields an error code, so a failure is not reported as success.
      return ERROR_ACCESS_DENIED;
  }
}

DWORD CopyTextOut(const std::u16string& Text, WCHAR* Buffer, DWORD Size) {
  const DWORD len = static_cast<DWORD>(Text.size());
  // Three units need a Size of 4: with 3 nothing is written and 4 is returned.
  if (Buffer == nullptr || Size <= len) return len + 1;
  std::memcpy(Buffer, Text.data(), Text.size() * sizeof(WCHAR));
  Buffer[len] = 0;
  return len;
}

}  // namespace platform::win32
