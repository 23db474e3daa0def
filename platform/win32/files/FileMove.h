// Moving a file over another, as MoveFileExW does: a rename within one file system; across file
// systems (MOVEFILE_COPY_ALLOWED) a copy written beside the target, flushed to disk and renamed over
// it, then the source deleted. The target is either the old file or the whole new one, never a part.
#pragma once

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

}  // namespace platform::win32
