/*
 * Holds the application's global state and builds it up and takes it down. InitializeUtils works
 * in order: folders, then the temp folder with its fallback, then language texts, settings key and
 * scratch objects; FinalizeUtils empties the temp folder while its path is still known and then
 * clears the rest. Calls are counted, so only the first start and the last finish do the work. The
 * settings functions share one registry object that may be missing, and they then fall back
 * quietly. The remaining functions handle temp files, the objects folder, integer arrays and page
 * ranges.
 */
#include "app/shell/core/Utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/shell/core/FindFile.h"
#include "app/shell/core/KitUtilities.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/TextConversions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/Environment.h"
#include "platform/win32/PrivateFolder.h"
#include "platform/win32/RegistryObject.h"
#include "platform/win32/Shell.h"

namespace app {

namespace win32 = platform::win32;

uint8_t RunMode = 0;
int32_t RunKind = 0;
int32_t HostStartState = 0;
uint8_t AppBusy = 0;
TProgressMethod ProgressMethod;
std::string ProgramFolder, DataFolder, ImagesFolder, NLSFolder, SkinsFolder, CommonFolder, ObjectsFolder;
std::string LocalAppDataFolder, TempSubFolder, TempFolder, TempFolderRefusal;
std::string DefaultDocumentName;
int32_t RowNameCounter = 0;
std::vector<std::string> FontList, FavoriteList, CreatedDocumentList, HostDocumentList, DestroyedHostList, HostFileList;
double ScreenPerPixel = 0, PixelPerScreen = 0;
int32_t GDIObjectLimit = 0;
uint32_t RowColor = 0, RowColorTo = 0;
uint8_t DragCursorState = 0;
int32_t NoteIconWidth = 0, NoteIconHeight = 0;
std::unique_ptr<TModuleSkin> Skin;
std::unique_ptr<platform::TBitmap> ScratchBitmap;
std::unique_ptr<platform::TMemoryStream> ScratchStream;
intptr_t ProcessHandle = 0;
uint8_t AllowedObjectKinds = 0;

namespace {

// Starts not yet matched by a finish; nested pairs only move this number.
int gInitCount = 0;
// Null when the key could not be opened, so each user tests it first.
std::unique_ptr<win32::TRegistry> gSettings;

const char* const kSettingsKey = "\\Software\\QuillmarkDesk\\5.5\\";

// An empty folder must stay empty: with a slash added, an unset folder would turn into the root
// "/".
std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

// Follows the process's own /proc link to the executable; if that cannot be read, paths become
// relative to the current directory.
std::string ExecutableFolder() {
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  if (Ec) return "./";
  return WithSlash(Exe.parent_path().string());
}

void MakeFolders(const std::string& Folder) {
  std::error_code Ec;
  std::filesystem::create_directories(Folder, Ec);
}

// A missing key, a failed query or a value of another type all give 10000. Size tells the query
// that Value has room for 4 bytes.
int32_t GDIHandleQuota() {
  win32::HKEY Key = 0;
  if (win32::RegOpenKeyExW(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0,
                           win32::KEY_QUERY_VALUE, &Key) != win32::ERROR_SUCCESS)
    return 10000;
  win32::DWORD Type = 0, Size = 4;
  uint32_t Value = 0;
  const bool Ok = win32::RegQueryValueExW(Key, u"GDIProcessHandleQuota", nullptr, &Type,
                                          reinterpret_cast<uint8_t*>(&Value), &Size) == win32::ERROR_SUCCESS &&
                  Type == win32::REG_DWORD;
  win32::RegCloseKey(Key);
  return Ok ? int32_t(Value) : 10000;
}

// gSettings is dropped first and set again only after OpenKey succeeds, so a failure at any step
// leaves it null and never half open. The exception thrown here is caught here too.
void OpenSettingsKey() {
  gSettings.reset();
  try {
    auto R = std::make_unique<win32::TRegistry>(0xF);
    R->SetRootKey(win32::HKEY_CURRENT_USER);
    if (!R->OpenKey(kSettingsKey, true)) throw platform::Exception("User doesn't have write access to registry");
    gSettings = std::move(R);
  } catch (const std::exception&) {
    // runs without a settings key: reads give defaults, writes do nothing
  }
}

// Deletes every entry of the folder that is not a folder, never following a link, then the folder
// itself when that left it empty.
void EmptyAndRemoveFolder(const std::string& Folder) {
  // Opening refuses a link, and the later stat and unlink calls go through Fd, so they stay in the
  // folder that was opened even if its path is renamed meanwhile.
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return;
  if (DIR* D = fdopendir(Fd)) {
    std::vector<std::string> Names;
    while (dirent* E = readdir(D)) {
      struct stat St;
      if (fstatat(Fd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(St.st_mode)) Names.push_back(E->d_name);
    }
    // Deletion starts only after the listing is complete, since removing entries during readdir
    // can hide others from it.
    for (const std::string& N : Names) unlinkat(Fd, N.c_str(), 0);
    closedir(D);  // closes Fd too
  } else {
    close(Fd);
  }
  rmdir(Folder.c_str());  // a link is not removed by rmdir; a folder still holding sub-folders stays
}

}  // namespace

std::string TempBaseFolder() {
  for (const char16_t* Name : {u"temp", u"tmp", u"USERPROFILE", u"TMPDIR"}) {
    std::u16string V;
    if (win32::GetEnvironmentText(Name, V)) {
      const std::string T = Trim(platform::Utf16ToUtf8(V));
      // A variable holding only blanks counts as unset. Whether the folder exists is not tested
      // here; making the private folder shows that.
      if (!T.empty()) return T;
    }
  }
  return "/tmp";
}

std::string MakePrivateTempFolder(const std::string& Base, std::string* Why) {
  if (Base.empty()) return std::string();
  // The user id keeps users with a common base apart, and the process id separates runs of one
  // user: base "/tmp", user 1000 and process 4321 give a folder starting
  // "/tmp/quillmark-1000/4321-".
  const std::string Parent = WithSlash(Base) + "quillmark-" + std::to_string(geteuid());
  std::string Reason;
  std::string Folder;
  if (win32::TakePrivateFolder(Parent, &Reason)) {
    // What a killed run left (its pages, a row save's work files) goes at the next start.
    win32::RemoveAbandonedFolders(Parent, "");
    Folder = win32::MakeFolderIn(Parent, std::to_string(getpid()) + "-", &Reason);
  }
  // Reason comes from whichever step failed, taking the parent or making the folder in it. An
  // empty Base returns earlier and leaves Why untouched.
  if (Folder.empty() && Why) *Why = "\"" + Parent + "\": " + Reason;
  return Folder;
}

std::string MakeFallbackTempFolder(std::string* Why) {
  std::string Reasons;
  // Collects refusals into one text joined by "; ", so a caller can show every place that was
  // tried.
  const auto Refused = [&Reasons](const std::string& Path, const std::string& Reason) {
    Reasons += (Reasons.empty() ? "" : "; ") + ("\"" + Path + "\": " + Reason);
  };
  std::string Reason;
  // The session's runtime folder is the user's alone already; another user can plant nothing there.
  const char* Runtime = getenv("XDG_RUNTIME_DIR");
  // A relative path is ignored, as it would depend on the current directory.
  if (Runtime && Runtime[0] == '/') {
    win32::RemoveAbandonedFolders(Runtime, "quillmark-");
    const std::string Folder = win32::MakeFolderIn(Runtime, "quillmark-" + std::to_string(getpid()) + "-", &Reason);
    if (!Folder.empty()) return Folder;
    Refused(Runtime, Reason);
  }
  std::string Cache;
  if (const char* Xdg = getenv("XDG_CACHE_HOME"); Xdg && Xdg[0] == '/')
    Cache = Xdg;
  else if (const char* Home = getenv("HOME"); Home && Home[0] == '/')
    Cache = std::string(Home) + "/.cache";
  if (!Cache.empty()) {
    MakeFolders(Cache);
    const std::string Own = WithSlash(Cache) + "quillmark";
    std::string Folder;
    // Either step may fail and leave its message in Reason, so one refusal below covers both. The
    // runtime folder's message was already copied into Reasons and is not lost.
    if (win32::TakePrivateFolder(Own, &Reason)) {
      win32::RemoveAbandonedFolders(Own, "");
      Folder = win32::MakeFolderIn(Own, std::to_string(getpid()) + "-", &Reason);
    }
    if (!Folder.empty()) return Folder;
    Refused(Own, Reason);
  }
  if (Why) *Why = Reasons.empty() ? std::string("neither XDG_RUNTIME_DIR nor a home folder is set") : Reasons;
  return std::string();
}

void InitializeUtils(const TUtilsRoots& Roots) {
  // A repeated call is only counted, and its Roots are ignored.
  if (gInitCount++ > 0) return;
  RunKind = 0;
  HostStartState = 0;
  // The two factors are reciprocals: a resolution of 96 would give 0.32 and 3.125.
  ScreenPerPixel = kScreenPixelsPerInch / 300.0;
  PixelPerScreen = 300.0 / kScreenPixelsPerInch;
  DragCursorState = 0;
  Skin.reset();
  RunMode = 0;
  RowNameCounter = 0;
  ProcessHandle = -1;
  AllowedObjectKinds = 0;
  // Stays 500 handles under the quota and never goes negative: 10000 gives 9500, and 300 gives 0.
  GDIObjectLimit = std::max(0, GDIHandleQuota() - 500);

  ProgramFolder = Roots.ProgramFolder.empty() ? ExecutableFolder() : WithSlash(Roots.ProgramFolder);
  // Built on ProgramFolder, which must therefore be set first.
  DataFolder = Roots.DataFolder.empty() ? ProgramFolder + "../share/quillmark/" : WithSlash(Roots.DataFolder);
  std::string Local = Roots.LocalAppData;
  if (Local.empty()) GetSpecialFolderPath(win32::CSIDL_LOCAL_APPDATA, Local);
  LocalAppDataFolder = WithSlash(Local);
  // With no local data folder this stays empty; otherwise "quillmark/Objects/" would be created
  // relative to the current directory. CommonFolder below follows the same rule but is not created
  // here.
  ObjectsFolder = LocalAppDataFolder.empty() ? std::string() : LocalAppDataFolder + "quillmark/Objects/";
  if (!ObjectsFolder.empty()) MakeFolders(ObjectsFolder);
  ImagesFolder = DataFolder + "Images/";
  NLSFolder = DataFolder + "NLS/";
  SkinsFolder = DataFolder + "Skins/";
  CommonFolder = LocalAppDataFolder.empty() ? std::string() : LocalAppDataFolder + "quillmark/Common/";

  const std::string Base = Roots.TempBase.empty() ? TempBaseFolder() : Roots.TempBase;
  TempFolderRefusal.clear();
  TempFolder = MakePrivateTempFolder(Base, &TempFolderRefusal);
  if (!TempFolder.empty()) {
    // Cuts off the base, so the parent's name stays in: "/tmp/quillmark-1000/4321-ab/" with base
    // "/tmp" gives "quillmark-1000/4321-ab/". The fallback and ReplaceTempFolder keep the last
    // folder name alone.
    TempSubFolder = TempFolder.substr(WithSlash(Base).size());
  } else {
    // Another user may have taken the name first in a shared temp folder: that must not keep the
    // program from starting, so a private place of the user's own stands in.
    std::string Why;
    TempFolder = MakeFallbackTempFolder(&Why);
    // The first refusal is kept even when the fallback succeeds; the fallback's reasons are added
    // only when no folder could be had.
    if (TempFolder.empty()) TempFolderRefusal += "; " + Why;
    TempSubFolder =
        TempFolder.empty() ? std::string() : TempFolder.substr(TempFolder.rfind('/', TempFolder.size() - 2) + 1);
  }

  DefaultDocumentName = "Untitled";
  LanguageTexts.clear();
  LanguageControls.clear();
  LanguageList.clear();
  ScratchStream = std::make_unique<platform::TMemoryStream>();

  std::string Code;
  DefaultLanguage(Code);
  ListLanguages();
  // The load is tried only when the file exists, and a missing file or a failed load both lead to
  // "EN".
  if (!(LanguageFileExists(Code) && LoadLanguage(Code))) LoadLanguage("EN");

  OpenSettingsKey();
  for (auto* L : {&DestroyedHostList, &HostDocumentList, &CreatedDocumentList, &HostFileList, &FontList, &FavoriteList})
    L->clear();
  ScratchBitmap = std::make_unique<platform::TBitmap>();
  ScratchBitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
}

void FinalizeUtils() {
  // A finish without a start does nothing, and the count never drops below zero.
  if (gInitCount == 0 || --gInitCount > 0) return;
  // Has to come before the strings are cleared below, since the path would be gone. The slash is
  // cut so that a link in the folder's place is refused, not followed.
  if (!TempFolder.empty()) EmptyAndRemoveFolder(TempFolder.substr(0, TempFolder.size() - 1));
  ScratchStream.reset();
  ClearLanguageTexts();
  LanguageControls.clear();
  Skin.reset();
  ProcessHandle = 0;
  ScratchBitmap.reset();
  gSettings.reset();
  for (auto* L : {&DestroyedHostList, &HostDocumentList, &CreatedDocumentList, &HostFileList, &FontList, &FavoriteList,
                  &LanguageList})
    L->clear();
  for (auto* S :
       {&ProgramFolder, &DataFolder, &ImagesFolder, &NLSFolder, &SkinsFolder, &CommonFolder, &ObjectsFolder,
        &LocalAppDataFolder, &TempSubFolder, &TempFolder, &TempFolderRefusal, &DefaultDocumentName, &CurrentLanguage})
    S->clear();
  // Releases whatever the callback captured; from here CallProgress hands its argument back.
  ProgressMethod = nullptr;
}

void ReplaceTempFolder(const std::string& Folder) {
  // Setting the same folder again must not reach the removal below, which would delete the folder
  // still in use.
  if (Folder == TempFolder) return;
  if (!TempFolder.empty()) EmptyAndRemoveFolder(TempFolder.substr(0, TempFolder.size() - 1));
  TempFolder = Folder;
  TempSubFolder =
      TempFolder.empty() ? std::string() : TempFolder.substr(TempFolder.rfind('/', TempFolder.size() - 2) + 1);
}

// True in run mode 2 whatever the other two hold; in other modes both RunKind and HostStartState
// must be 1.
bool IsHostDriven() { return RunMode == 2 || (RunKind == 1 && HostStartState == 1); }

// With no method set the caller gets its own value back, as if it had been accepted unchanged.
int32_t CallProgress(int32_t Value) { return ProgressMethod ? ProgressMethod(Value) : Value; }

bool HasSettingsKey() { return gSettings != nullptr; }

// A value never written keeps the default too: read as empty text it would replace the language the
// locale chose with the standalone start's fall-back on every first run.
void ReadSetting(const std::string& Default, std::string& Value) {
  // Set before anything can fail, so Value is defined on every way out.
  Value = Default;
  if (!gSettings) return;
  try {
    if (gSettings->ValueExists("Language")) Value = gSettings->ReadString("Language");
  } catch (const std::exception&) {
    Value = Default;
  }
}

void WriteSetting(const std::string& Value) {
  if (!gSettings) return;
  try {
    gSettings->WriteString("Language", Value);
  } catch (const std::exception&) {
    // an unwritable store keeps its old value
  }
}

bool SetObjectsFolder(const std::string& Name) {
  // A separator or ".." could lead out of the quillmark folder, and an embedded null would cut the
  // path short in the system calls that take c_str().
  if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
      Name.find('\\') != std::string::npos || Name.find('\0') != std::string::npos || LocalAppDataFolder.empty())
    return false;
  // Files are taken from the default folder, not from the current ObjectsFolder, so a second call
  // with another name does not bring along what the first one moved.
  const std::string Default = LocalAppDataFolder + "quillmark/Objects/";
  ObjectsFolder = LocalAppDataFolder + "quillmark/" + Name + "/Objects/";
  MakeFolders(ObjectsFolder);
  TRVKFindFile Finder;
  Finder.Directory = Default;
  Finder.Mask = "*.*";
  Finder.Execute();
  // A file whose name is already taken in the new folder stays in the default one, and the call
  // still returns true.
  for (const std::string& F : Finder.Files) {
    const std::string Target = ObjectsFolder + F.substr(F.rfind('/') + 1);
    // link() + unlink() moves without replacing an existing target
    if (link(F.c_str(), Target.c_str()) == 0) unlink(F.c_str());
  }
  return true;
}

bool DeleteFileSafe(const std::string& FileName, bool RemoveFolder) {
  struct stat St;
  bool Result;
  // A file already missing, or a path whose parent is no folder, counts as deleted; other lstat
  // errors count as failure.
  if (lstat(FileName.c_str(), &St) != 0) {
    Result = errno == ENOENT || errno == ENOTDIR;
  } else if (S_ISDIR(St.st_mode) || !(S_ISREG(St.st_mode) || S_ISLNK(St.st_mode)) ||
             (!S_ISLNK(St.st_mode) && !(St.st_mode & S_IWUSR))) {
    Result = false;  // a folder, a system file or a read-only file is left, and that is no success
  } else {
    Result = unlink(FileName.c_str()) == 0;
  }
  // Takes away a folder made by NewTempName, known by its "+", but only in run mode 2 and only if
  // rmdir finds it empty. A name without a slash gives an empty Folder and is left alone.
  if (RemoveFolder && RunMode == 2 && Result) {
    std::string Folder = FileName.substr(0, FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/'));
    if (!Folder.empty() && Folder.back() == '+') rmdir(Folder.c_str());
  }
  return Result;
}

void NewTempName(std::string& Folder) {
  const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // The "+" marks the folder for DeleteFileSafe; the slash is added after mkdir so that file names
  // can be appended directly.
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
  // Holds the caller for 25 ms so that a stamp taken right afterwards shows other milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

int32_t IndexOfInt(const std::vector<int32_t>& Array, int32_t Value) {
  for (size_t i = 0; i < Array.size(); ++i)
    if (Array[i] == Value) return int32_t(i);
  return -1;
}

// Count is the used part and Capacity the allocated part, which must match the array's size on
// entry. Slots past Count are filler, so a caller trims the array when done.
void AddInt(std::vector<int32_t>& Array, int32_t Value, int32_t& Count, int32_t& Capacity) {
  if (Count >= Capacity) {
    Capacity += 10;
    Array.resize(size_t(Capacity));
  }
  Array[size_t(Count)] = Value;
  ++Count;
}

// Both bounds are inclusive, hence the + 1. Bad bounds leave the array as it is, which also covers
// an empty list with High at -1.
void SortInts(std::vector<int32_t>& Array, int32_t Low, int32_t High) {
  if (Low < 0 || High >= int32_t(Array.size()) || Low >= High) return;
  std::sort(Array.begin() + Low, Array.begin() + High + 1);
}

// Yields sorted pages without duplicates: "5, 2-3, 2" with 10 pages gives 2, 3, 5. Items that
// cannot be read or start outside 1 to PageCount are skipped without an error, and the old
// contents of Pages are replaced.
void PageRangeToList(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages) {
  std::string S;
  for (char C : Text)
    if (C != ' ') S += C;
  S = Trim(S);
  std::vector<int32_t> Array(10);
  int32_t Count = 0, Capacity = 10;
  // Pages are 1 to PageCount; a table of those taken answers what IndexOfInt would, in constant time.
  std::vector<bool> Taken(size_t(std::max(PageCount, 0)) + 1);
  // Indexes Taken unchecked, so Page must lie between 1 and PageCount; the test on Start and the
  // cap on End see to that.
  auto Add = [&](int32_t Page) {
    if (!Taken[size_t(Page)]) {
      Taken[size_t(Page)] = true;
      AddInt(Array, Page, Count, Capacity);
    }
  };
  auto Split = [](const std::string& T, char Sep) {
    std::vector<std::string> Parts;
    if (T.empty()) return Parts;
    size_t P = 0;
    for (;;) {
      const size_t Q = T.find(Sep, P);
      Parts.push_back(T.substr(P, Q == std::string::npos ? std::string::npos : Q - P));
      if (Q == std::string::npos) break;
      P = Q + 1;
    }
    return Parts;
  };
  for (const std::string& RawItem : Split(S, ',')) {
    const std::vector<std::string> Parts = Split(Trim(RawItem), '-');
    if (Parts.empty()) continue;
    int32_t Start;
    if (!TryStrToInt(Parts[0], Start) || Start < 1 || Start > PageCount) continue;
    if (Parts.size() == 1) {
      Add(Start);
      continue;
    }
    int32_t End;
    // An open end runs to the last page: "8-" splits into "8" and an empty part, giving 8 to 10 of
    // 10 pages. With more dashes the last part counts, so "1-2-5" means 1 to 5.
    if (!TryStrToInt(Parts.back(), End)) End = PageCount;
    End = std::min(End, PageCount);
    // A backward range such as "5-3" adds nothing.
    for (int32_t P = Start; P <= End; ++P) Add(P);
  }
  Array.resize(size_t(Count));
  SortInts(Array, 0, Count - 1);
  Pages = std::move(Array);
}

// The result keeps its fraction: 300 gives 72 and 10 gives 2.4.
double ScaleToPage(int32_t Pixels) { return Pixels * 0.24; }

// Doubling and adding one before the integer halving moves the halves up: 2.5 becomes 6 and then
// 3, while 2.4 becomes 5.8, is cut to 5 and gives 2.
int32_t RoundHalfUp(double Value) { return int32_t(std::trunc(2 * Value + 1)) / 2; }

}  // namespace app
