/*
 * Finds the user's local data folder from the environment. The wide-character entry point wraps
 * the UTF-8 one and turns its empty result into 0.
 */
#include "platform/win32/Shell.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/FileApi.h"

namespace platform::win32 {

std::string SpecialFolderPath(int Folder, bool Create) {
  if (Folder != CSIDL_LOCAL_APPDATA) return std::string();
  std::string Path;
  const char* Data = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, as the XDG specification asks, so HOME decides
  // instead.
  if (Data && Data[0] == '/') {
    Path = Data;
  } else {
    const char* Home = getenv("HOME");
    if (!Home || Home[0] != '/') return std::string();
    Path = std::string(Home) + "/.local/share";
  }
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  if (Create) {
    std::error_code Ec;
    std::filesystem::create_directories(Path, Ec);
    if (Ec) return std::string();
  }
  return Path;
}

BOOL SHGetSpecialFolderPathW(void*, WCHAR* Path, int Folder, BOOL Create) {
  if (!Path) return 0;
  const std::string P = SpecialFolderPath(Folder, Create != 0);
  if (P.empty()) return 0;
  const std::u16string W = platform::Utf8ToUtf16(P);
  // The size excludes the NUL, so the longest path accepted has MAX_PATH - 1 units.
  if (W.size() >= MAX_PATH) return 0;
  CopyTextOut(W, Path, MAX_PATH);
  return 1;
}

}  // namespace platform::win32
