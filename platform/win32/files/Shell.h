// Shell special folders, mapped to the XDG folders of the user.
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

constexpr int CSIDL_LOCAL_APPDATA = 0x001C;

// CSIDL_LOCAL_APPDATA is $XDG_DATA_HOME (or ~/.local/share); the path has no trailing slash. With
// Create the folder is made with its parents. 0 for any other folder or without a home.
BOOL SHGetSpecialFolderPathW(void* Owner, WCHAR* Path, int Folder, BOOL Create);
// The same as UTF-8 text; empty on failure.
std::string SpecialFolderPath(int Folder, bool Create);

}  // namespace platform::win32

namespace platform::win32 {

using HWND = intptr_t;
using HINSTANCE = intptr_t;

constexpr int SW_SHOWNORMAL = 1;
// ShellExecute's answers at or below 32 are errors.
constexpr HINSTANCE SE_ERR_FNF = 2;
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
constexpr HINSTANCE SE_ERR_OOM = 8;
constexpr HINSTANCE SE_ERR_NOASSOC = 31;

// Opens File with the desktop's handler for it: the verb "open" (any case) or none, on an existing
// regular file (a link to one counts), starts `xdg-open` with the file's absolute path as its one
// argument, never through a shell, and does not wait for it. Parameters, Directory and ShowCmd are
// not used. Answers 33 when started; SE_ERR_FNF for a missing file, SE_ERR_ACCESSDENIED for anything
// that is no regular file, SE_ERR_NOASSOC for another verb or when xdg-open cannot be started.
HINSTANCE ShellExecuteA(HWND Window, const char* Operation, const char* File, const char* Parameters,
                        const char* Directory, int ShowCmd);

}  // namespace platform::win32
