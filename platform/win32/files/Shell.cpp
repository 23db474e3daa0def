/*
 * Finds the user's data folder and opens files in the desktop's viewer. The folder is read from
 * the environment as UTF-8 on each call, with nothing cached; the wide-character call wraps that
 * result and adds a length limit. The opener checks verb and file before it spawns a child
 * process, then leaves the wait for that child to a detached thread.
 */
#include "platform/win32/files/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileApi.h"

namespace platform::win32 {

std::string SpecialFolderPath(int Folder, bool Create) {
  if (Folder != CSIDL_LOCAL_APPDATA) return std::string();
  std::string Path;
  const char* Data = getenv("XDG_DATA_HOME");
  // A relative value counts as unset, so the result never depends on the current folder.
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
  // W does not count the NUL: 259 units still fit, 260 are refused rather than cut. With Create
  // the folder has already been made by then.
  if (W.size() >= MAX_PATH) return 0;
  CopyTextOut(W, Path, MAX_PATH);
  return 1;
}

HINSTANCE ShellExecuteA(HWND, const char* Operation, const char* File, const char*, const char*, int) {
  if (Operation != nullptr && Operation[0] != 0) {
    const std::string_view Verb(Operation);
    // The length is tested first, which keeps the four indexes in range. Setting bit 0x20 folds
    // ASCII capitals: 'O' (0x4F) becomes 'o' (0x6F).
    if (Verb.size() != 4 || (Verb[0] | 0x20) != 'o' || (Verb[1] | 0x20) != 'p' || (Verb[2] | 0x20) != 'e' ||
        (Verb[3] | 0x20) != 'n')
      return SE_ERR_NOASSOC;
  }
  if (File == nullptr || File[0] == 0) return SE_ERR_FNF;
  struct stat Info;
  if (stat(File, &Info) != 0) return errno == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
  if (!S_ISREG(Info.st_mode)) return SE_ERR_ACCESSDENIED;
  // An absolute path never starts with "-", so xdg-open cannot take the name for an option.
  std::error_code Ec;
  std::string Path = std::filesystem::absolute(File, Ec).string();
  if (Ec) return SE_ERR_FNF;
  std::vector<char*> Argv = {const_cast<char*>("xdg-open"), Path.data(), nullptr};
  pid_t Child = -1;
  if (posix_spawnp(&Child, "xdg-open", nullptr, nullptr, Argv.data(), environ) != 0) return SE_ERR_NOASSOC;
  // Reaped on the side, so no zombie stays behind and the caller does not wait for the viewer.
  std::thread([Child] {
    int Status = 0;
    // Only a wait interrupted by a signal is repeated; any other failure ends the thread.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 33;
}

}  // namespace platform::win32
