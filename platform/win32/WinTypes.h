// Basic types, result codes and the per-thread last-error value of the Windows API stand-in.
// Written from the API's documented behaviour; only what the libraries call.
#pragma once

#include <cstdint>
#include <string>

namespace platform::win32 {

using DWORD = uint32_t;
using LONG = int32_t;
using WORD = uint16_t;
using BOOL = int32_t;  // non-zero for success; no TRUE/FALSE names, other C headers define them as macros
using HRESULT = int32_t;
using WCHAR = char16_t;
// A kernel object handle. File handles of this stand-in are file descriptors.
using HANDLE = intptr_t;
// A loaded module; 0 is none.
using HMODULE = intptr_t;

constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Error codes reported through GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// COM result codes.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
using CLSID = GUID;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD Code);
// The error code that best matches a POSIX errno value.
DWORD ErrorFromErrno(int Errno);

// The API's way of handing out text: copies Text and a NUL into Buffer when Size is big enough and
// returns the length without the NUL; otherwise returns the size needed including the NUL.
DWORD CopyTextOut(const std::u16string& Text, WCHAR* Buffer, DWORD Size);

}  // namespace platform::win32
