/*
 * Sets up and tears down the process-wide state the program shares: its folders, the interface
 * language, scratch objects and the registry key that keeps the language setting. InitializeUtils
 * derives the paths in order, since the image, language and skin folders hang off DataFolder and
 * the object folders off LocalAppDataFolder, then loads a language and opens the key.
 * FinalizeUtils undoes this once its calls have matched those of InitializeUtils. In between, the
 * setting functions go through the one open key and fall back quietly when there is none.
 */
#include "app/shell/core/ProgramState.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/shell/core/FindFile.h"
#include "app/shell/core/KitUtilities.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "platform/memory/PackedMemory.h"
#include "platform/win32/files/Shell.h"
#include "platform/win32/registry/RegistryObject.h"

namespace app {

namespace win32 = platform::win32;

uint8_t RunMode = 0;
int32_t RunKind = 0;
int32_t HostStartState = 0;
uint8_t AppBusy = 0;
TProgressMethod ProgressMethod;
std::string ProgramFolder, DataFolder, ImagesFolder, NLSFolder, SkinsFolder, CommonFolder, ObjectsFolder;
// TempFolderRefusal keeps what was reported for the first choice of temp folder even when the
// fallback then succeeds, so text in it does not mean that TempFolder is empty.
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

// Counts nested InitializeUtils calls: the first sets everything up, and the FinalizeUtils call
// that brings it back to 0 tears it down.
int gInitCount = 0;
// Null whenever the key could not be opened, which the functions below test before each use.
std::unique_ptr<win32::TRegistry> gSettings;

const char* const kSettingsKey = "\\Software\\QuillmarkDesk\\5.5\\";

std::string ExecutableFolder() {
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  if (Ec) return "./";
  return WithSlash(Exe.parent_path().string());
}

// Gives 10000 when the key or value cannot be read or the value is not a DWORD.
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

// The registry object reaches gSettings after OpenKey has succeeded, so a non-null gSettings is
// one with its key open.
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

}  // namespace

// An empty folder stays empty, as a slash added to it would name the root of the file system.
std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

void MakeFolders(const std::string& Folder) {
  std::error_code Ec;
  std::filesystem::create_directories(Folder, Ec);
}

// Roots matters on the first call alone: a nested call returns at once and leaves the folders as
// they are. An empty field in it selects the built-in choice.
void InitializeUtils(const TUtilsRoots& Roots) {
  if (gInitCount++ > 0) return;
  RunKind = 0;
  HostStartState = 0;
  ScreenPerPixel = kScreenPixelsPerInch / 300.0;
  PixelPerScreen = 300.0 / kScreenPixelsPerInch;
  DragCursorState = 0;
  Skin.reset();
  RunMode = 0;
  RowNameCounter = 0;
  ProcessHandle = -1;
  AllowedObjectKinds = 0;
  // Leaves 500 handles of the quota unused: 10000 gives 9500, and a quota under 500 gives 0
  // instead of a negative limit.
  GDIObjectLimit = std::max(0, GDIHandleQuota() - 500);

  ProgramFolder = Roots.ProgramFolder.empty() ? ExecutableFolder() : WithSlash(Roots.ProgramFolder);
  DataFolder = Roots.DataFolder.empty() ? ProgramFolder + "../share/quillmark/" : WithSlash(Roots.DataFolder);
  std::string Local = Roots.LocalAppData;
  if (Local.empty()) GetSpecialFolderPath(win32::CSIDL_LOCAL_APPDATA, Local);
  LocalAppDataFolder = WithSlash(Local);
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
    // Drops the base and its slash from the front, so a base of "/tmp" cuts five characters and
    // the trailing slash stays.
    TempSubFolder = TempFolder.substr(WithSlash(Base).size());
  } else {
    // Another user may have taken the name first in a shared temp folder: that must not keep the
    // program from starting, so a private place of the user's own stands in.
    std::string Why;
    TempFolder = MakeFallbackTempFolder(&Why);
    if (TempFolder.empty()) TempFolderRefusal += "; " + Why;
    // The search starts before the trailing slash: in "/a/b/" it begins at index 3, finds the
    // slash at 2 and leaves "b/".
    TempSubFolder =
        TempFolder.empty() ? std::string() : TempFolder.substr(TempFolder.rfind('/', TempFolder.size() - 2) + 1);
  }

  // The pages of open documents lie in a spool file in the user's cache, which the system may write
  // out rather than hold them all in memory; without one they stay in memory.
  if (const std::string Cache = PrivateCacheFolder(); !Cache.empty()) platform::SpoolPackedMemory(Cache);

  DefaultDocumentName = "Untitled";
  ClearLanguageTexts();
  LanguageControls.clear();
  LanguageList.clear();
  ScratchStream = std::make_unique<platform::TMemoryStream>();

  std::string Code;
  DefaultLanguage(Code);
  ListLanguages();
  // English stands in both when the locale's language has no file and when that file fails to
  // load.
  if (!(LanguageFileExists(Code) && LoadLanguage(Code))) LoadLanguage("EN");

  OpenSettingsKey();
  for (auto* L : {&DestroyedHostList, &HostDocumentList, &CreatedDocumentList, &HostFileList, &FontList, &FavoriteList})
    L->clear();
  ScratchBitmap = std::make_unique<platform::TBitmap>();
  ScratchBitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
}

void FinalizeUtils() {
  // A call without a matching InitializeUtils returns here, so the count cannot go below 0.
  if (gInitCount == 0 || --gInitCount > 0) return;
  // Must come before the strings are cleared below, as the path is needed here; the trailing slash
  // is taken off first.
  if (!TempFolder.empty()) EmptyAndRemoveFolder(TempFolder.substr(0, TempFolder.size() - 1));
  // Pages still held keep the spool they lie in.
  platform::SpoolPackedMemory(std::string());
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
  ProgressMethod = nullptr;
}

// RunMode 2 is enough alone; otherwise RunKind and HostStartState must both be 1. InitializeUtils
// zeroes all three, so this starts out false.
bool IsHostDriven() { return RunMode == 2 || (RunKind == 1 && HostStartState == 1); }

// With no handler set the value comes back unchanged.
int32_t CallProgress(int32_t Value) { return ProgressMethod ? ProgressMethod(Value) : Value; }

bool HasSettingsKey() { return gSettings != nullptr; }

// A value never written keeps the default too: read as empty text it would replace the language the
// locale chose with the standalone start's fall-back on every first run.
void ReadSetting(const std::string& Default, std::string& Value) {
  // Set first, so that a missing key or value leaves the caller with the default.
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

// Name must be a single path component, so that it cannot lead out of the quillmark folder; a
// refused name leaves ObjectsFolder untouched. "Work" gives "quillmark/Work/Objects/" under the
// local data folder. The result true means the folder was switched, even if some files stayed
// behind.
bool SetObjectsFolder(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
      Name.find('\\') != std::string::npos || Name.find('\0') != std::string::npos || LocalAppDataFolder.empty())
    return false;
  // Files are taken from the default folder, not from one chosen by an earlier call.
  const std::string Default = LocalAppDataFolder + "quillmark/Objects/";
  ObjectsFolder = LocalAppDataFolder + "quillmark/" + Name + "/Objects/";
  MakeFolders(ObjectsFolder);
  TRVKFindFile Finder;
  Finder.Directory = Default;
  Finder.Mask = "*.*";
  Finder.Execute();
  for (const std::string& F : Finder.Files) {
    // Keeps the bare file name: "/x/Objects/a.dat" becomes "a.dat" in the new folder.
    const std::string Target = ObjectsFolder + F.substr(F.rfind('/') + 1);
    // link() + unlink() moves without replacing an existing target
    if (link(F.c_str(), Target.c_str()) == 0) unlink(F.c_str());
  }
  return true;
}

}  // namespace app
