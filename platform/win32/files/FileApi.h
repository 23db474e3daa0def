// Files and folders by UTF-16 path (converted to UTF-8 at the operating system).
// Share modes are advisory here: a handle opened without any sharing takes an exclusive lock
// (flock), any other takes a shared one, so an exclusive opener and anyone else that uses these
// calls exclude each other; other programs are not affected.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Seek origins of SetFilePointerEx.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MAX_PATH = 260;

// Opens or creates a file. Folders cannot be opened (ERROR_ACCESS_DENIED). With CREATE_ALWAYS and
// OPEN_ALWAYS an existing file sets the last error to ERROR_ALREADY_EXISTS while succeeding.
// SecurityAttributes and TemplateFile are ignored; flags other than attributes are ignored.
HANDLE CreateFileW(const WCHAR* FileName, DWORD DesiredAccess, DWORD ShareMode, void* SecurityAttributes,
                   DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE TemplateFile);
BOOL CloseHandle(HANDLE Object);
BOOL ReadFile(HANDLE File, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead, void* Overlapped);
// Writes all bytes unless an error occurs.
BOOL WriteFile(HANDLE File, const void* Buffer, DWORD NumberOfBytesToWrite, DWORD* NumberOfBytesWritten,
               void* Overlapped);
BOOL SetFilePointerEx(HANDLE File, int64_t DistanceToMove, int64_t* NewFilePointer, DWORD MoveMethod);
// Sets the end of the file at the current position (growing or cutting it).
BOOL SetEndOfFile(HANDLE File);
BOOL GetFileSizeEx(HANDLE File, int64_t* FileSize);

// Attributes of a file or folder, INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD GetFileAttributesW(const WCHAR* FileName);
// Deletes a file (not a folder).
BOOL DeleteFileW(const WCHAR* FileName);

// The folder for temporary files, ending in "/": the first set of the environment variables
// "temp", "tmp" and "USERPROFILE" (names compared without case), then TMPDIR, then /tmp; a relative
// value is made absolute. Copies it with a terminating NUL when BufferLength is big enough and
// returns its length without the NUL; otherwise returns the length needed including the NUL.
DWORD GetTempPathW(DWORD BufferLength, WCHAR* Buffer);

// Convenience over the calls above for code that holds std::u16string.
std::u16string GetTempPathText();

}  // namespace platform::win32
