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
