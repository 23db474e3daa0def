/*
 * Makes, swaps and empties the process's temp folder, and names and deletes files inside it.
 * TempBaseFolder supplies the base for MakePrivateTempFolder; MakeFallbackTempFolder looks
 * elsewhere and reports each place that refused. ReplaceTempFolder puts a finished folder into the
 * shared TempFolder and TempSubFolder, and NewTempName builds on TempFolder. Folder strings carry
 * a trailing slash, which is cut off before removal. A "+" at the end of a folder name ties
 * NewTempName to DeleteFileSafe, which removes such a folder once its last file is gone.
 */
#include "app/shell/core/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/TextConversions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/PrivateFolder.h"
#include "platform/win32/process/Environment.h"

namespace app {

namespace win32 = platform::win32;

void EmptyAndRemoveFolder(const std::string& Folder) {
  // O_NOFOLLOW guards just the last path component, and a trailing slash would make the system
  // resolve a link there, so callers pass the path without one.
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return;
  if (DIR* D = fdopendir(Fd)) {
    std::vector<std::string> Names;
    // Names are gathered first and unlinked afterwards, because deleting while readdir walks the
    // folder may make it skip entries. "." and ".." drop out as folders.
    while (dirent* E = readdir(D)) {
      struct stat St;
      if (fstatat(Fd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(St.st_mode)) Names.push_back(E->d_name);
    }
    for (const std::string& N : Names) unlinkat(Fd, N.c_str(), 0);
    closedir(D);  // closes Fd too
  } else {
    close(Fd);
  }
  rmdir(Folder.c_str());  // a link is not removed by rmdir; a folder still holding sub-folders stays
}

std::string TempBaseFolder() {
  for (const char16_t* Name : {u"temp", u"tmp", u"USERPROFILE", u"TMPDIR"}) {
    std::u16string V;
    if (win32::GetEnvironmentText(Name, V)) {
      std::string Bytes;
      // A value that cannot be turned into a file name is passed over like a blank one, and the
      // next variable is tried.
      if (!platform::WideToFileName(V, Bytes)) continue;
      const std::string T = Trim(Bytes);
      if (!T.empty()) return T;
    }
  }
  return "/tmp";
}

std::string MakePrivateTempFolder(const std::string& Base, std::string* Why) {
  if (Base.empty()) return std::string();
  const std::string Parent = WithSlash(Base) + "quillmark-" + std::to_string(geteuid());
  std::string Reason;
  std::string Folder;
  // Clearing leftovers waits until the parent is accepted, so nothing is deleted in a folder that
  // was refused.
  if (win32::TakePrivateFolder(Parent, &Reason)) {
    // What a killed run left (its pages, a row save's work files) goes at the next start.
    win32::RemoveAbandonedFolders(Parent, "");
    Folder = win32::MakeFolderIn(Parent, std::to_string(getpid()) + "-", &Reason);
  }
  if (Folder.empty() && Why) *Why = "\"" + Parent + "\": " + Reason;
  return Folder;
}

std::string MakeFallbackTempFolder(std::string* Why) {
  std::string Reasons;
  const auto Refused = [&Reasons](const std::string& Path, const std::string& Reason) {
    Reasons += (Reasons.empty() ? "" : "; ") + ("\"" + Path + "\": " + Reason);
  };
  std::string Reason;
  // The session's runtime folder is the user's alone already; another user can plant nothing there.
  const char* Runtime = getenv("XDG_RUNTIME_DIR");
  if (Runtime && Runtime[0] == '/') {
    // The runtime folder is shared with other programs, so the prefix limits the clearing to this
    // program's folders; the private cache folder below needs no prefix.
    win32::RemoveAbandonedFolders(Runtime, "quillmark-");
    const std::string Folder = win32::MakeFolderIn(Runtime, "quillmark-" + std::to_string(getpid()) + "-", &Reason);
    if (!Folder.empty()) return Folder;
    Refused(Runtime, Reason);
  }
  std::string CacheReason;
  const std::string Own = PrivateCacheFolder(&CacheReason);
  if (!Own.empty()) {
    win32::RemoveAbandonedFolders(Own, "");
    const std::string Folder = win32::MakeFolderIn(Own, std::to_string(getpid()) + "-", &Reason);
    if (!Folder.empty()) return Folder;
    Refused(Own, Reason);
  } else if (!CacheReason.empty()) {
    // Both results empty means there was no cache folder to try, which adds nothing to the
    // reasons.
    Reasons += (Reasons.empty() ? "" : "; ") + CacheReason;
  }
  if (Why) *Why = Reasons.empty() ? std::string("neither XDG_RUNTIME_DIR nor a home folder is set") : Reasons;
  return std::string();
}

std::string PrivateCacheFolder(std::string* Why) {
  std::string Cache;
  if (const char* Xdg = getenv("XDG_CACHE_HOME"); Xdg && Xdg[0] == '/')
    Cache = Xdg;
  else if (const char* Home = getenv("HOME"); Home && Home[0] == '/')
    Cache = std::string(Home) + "/.cache";
  if (Cache.empty()) return std::string();
  MakeFolders(Cache);
  const std::string Own = WithSlash(Cache) + "quillmark";
  std::string Reason;
  if (win32::TakePrivateFolder(Own, &Reason)) return Own;
  if (Why) *Why = "\"" + Own + "\": " + Reason;
  return std::string();
}

void ReplaceTempFolder(const std::string& Folder) {
  // Without this check, setting the current folder again would delete it while it stays in use.
  if (Folder == TempFolder) return;
  if (!TempFolder.empty()) EmptyAndRemoveFolder(TempFolder.substr(0, TempFolder.size() - 1));
  TempFolder = Folder;
  // The search starts at size - 2 to step over the final slash: "/tmp/quillmark-1000/4321-ab/"
  // gives "4321-ab/".
  TempSubFolder =
      TempFolder.empty() ? std::string() : TempFolder.substr(TempFolder.rfind('/', TempFolder.size() - 2) + 1);
}

bool DeleteFileSafe(const std::string& FileName, bool RemoveFolder) {
  struct stat St;
  bool Result;
  // lstat looks at a link itself, so a link is deleted and its target stays. The write bit is
  // tested by hand because unlink asks for rights on the folder, not on the file.
  if (lstat(FileName.c_str(), &St) != 0) {
    Result = errno == ENOENT || errno == ENOTDIR;
  } else if (S_ISDIR(St.st_mode) || !(S_ISREG(St.st_mode) || S_ISLNK(St.st_mode)) ||
             (!S_ISLNK(St.st_mode) && !(St.st_mode & S_IWUSR))) {
    Result = false;  // a folder, a system file or a read-only file is left, and that is no success
  } else {
    Result = unlink(FileName.c_str()) == 0;
  }
  // rmdir fails on a folder that still holds something, so a "+" folder goes with its last file.
  if (RemoveFolder && RunMode == 2 && Result) {
    std::string Folder = FileName.substr(0, FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/'));
    if (!Folder.empty() && Folder.back() == '+') rmdir(Folder.c_str());
  }
  return Result;
}

void NewTempName(std::string& Folder) {
  const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  Folder = TempFolder + std::to_string(Ticks) + "+";
  mkdir(Folder.c_str(), 0700);
  Folder += "/";
}

void DateTimeStamp(std::string& Text) {
  const auto Now = std::chrono::system_clock::now();
  const time_t T = std::chrono::system_clock::to_time_t(Now);
  const int Ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000);
  struct tm L;
  localtime_r(&T, &L);
  char Buffer[64];
  snprintf(Buffer, sizeof Buffer, "%04d%02d%02d-%02d%02d%02d%03d", L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour,
           L.tm_min, L.tm_sec, Ms);
  Text = Buffer;
  // The wait puts the next call in a later millisecond; each call therefore blocks its thread for
  // at least 25 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

}  // namespace app
