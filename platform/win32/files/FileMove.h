// Moving a file over another, as MoveFileExW does: a rename within one file system; across file
// systems (MOVEFILE_COPY_ALLOWED) a copy written beside the target under the writers' one namer,
// its owner's alone until it is whole, flushed to disk, given the moved file's permissions and
// renamed over it, then the source deleted. The target is either the old file or the whole new
// one, never a part. A target its user may not write is refused (ERROR_ACCESS_DENIED).
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Moves a file (not a folder). Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; without MOVEFILE_COPY_ALLOWED a move across file systems fails with
// ERROR_NOT_SAME_DEVICE. With MOVEFILE_WRITE_THROUGH the rename is flushed to disk too. A copy that
// fails leaves the source and the target as they were and no file of its own.
BOOL MoveFileExW(const WCHAR* ExistingFileName, const WCHAR* NewFileName, DWORD Flags);

// The same on UTF-8 names, answering the system's error number (0 when moved; EEXIST for a target
// there without MOVEFILE_REPLACE_EXISTING, EISDIR for a folder, EACCES for a read-only target), for
// callers that say the system's reason.
int MoveFileReason(const std::string& Source, const std::string& Target, DWORD Flags);

}  // namespace platform::win32
