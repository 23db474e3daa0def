// The application's global state: run mode, busy flag, progress method, folders, the private temp
// folder (made and emptied by TempFiles) and the settings key. InitializeUtils runs before any window
// and FinalizeUtils after everything else.
//
// Folders: the program folder is the executable's; pictures, language files and skins lie in the
// data folder <program>/../share/quillmark/; Common and Objects under $XDG_DATA_HOME/quillmark/. The
// temp folder is made by mkdtemp, with the process id in its name, inside a per-user parent
// "quillmark-<uid>" (mode 0700, owned by the user, not a link) under the temp base: "temp", "tmp",
// "USERPROFILE", TMPDIR, then /tmp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace platform::win32 {
class TRegistry;
}

namespace app {

class TModuleSkin;

// Roots a caller may set instead of discovering them (tests pass all of them); empty means default.
struct TUtilsRoots {
  std::string ProgramFolder;  // default: the executable's folder
  std::string DataFolder;     // default: ProgramFolder + "../share/quillmark/"
  std::string LocalAppData;   // default: $XDG_DATA_HOME
  std::string TempBase;       // default: the environment, as above
};

using TProgressMethod = std::function<int32_t(int32_t Value)>;

extern uint8_t RunMode;
extern int32_t RunKind;
extern int32_t HostStartState;
extern uint8_t AppBusy;
extern TProgressMethod ProgressMethod;
extern std::string ProgramFolder, DataFolder, ImagesFolder, NLSFolder, SkinsFolder, CommonFolder, ObjectsFolder;
extern std::string LocalAppDataFolder, TempSubFolder, TempFolder;
// Where the temp folder was refused and why ("\"/tmp/quillmark-1000\": it is a link"), when the
// first place was not taken; the start names it when no temp folder could be had at all.
extern std::string TempFolderRefusal;
extern std::string DefaultDocumentName;
extern int32_t RowNameCounter;
extern std::vector<std::string> FontList, FavoriteList, CreatedDocumentList, HostDocumentList, DestroyedHostList,
    HostFileList;
extern double ScreenPerPixel, PixelPerScreen;
extern int32_t GDIObjectLimit;
extern uint32_t RowColor, RowColorTo;
extern uint8_t DragCursorState;
extern int32_t NoteIconWidth, NoteIconHeight;
extern std::unique_ptr<TModuleSkin> Skin;
// A canvas for measuring texts, and the stream rendered pages arrive in.
extern std::unique_ptr<platform::TBitmap> ScratchBitmap;
extern std::unique_ptr<platform::TMemoryStream> ScratchStream;
// The own process, for module queries (the current-process pseudo handle).
extern intptr_t ProcessHandle;
// Object kinds 0 to 7 offered in a host-driven editing run, one bit each.
extern uint8_t AllowedObjectKinds;

// The screen resolution the code reads.
constexpr int32_t kScreenPixelsPerInch = platform::ScreenPixelsPerInch;

void InitializeUtils(const TUtilsRoots& Roots = TUtilsRoots());
void FinalizeUtils();

bool IsHostDriven();
int32_t CallProgress(int32_t Value);
void ReadSetting(const std::string& Default, std::string& Value);
void WriteSetting(const std::string& Value);
bool HasSettingsKey();
// Name must be one plain folder name (no separator, not "." or ".."); anything else changes nothing.
bool SetObjectsFolder(const std::string& Name);
// A folder's name with its trailing slash; empty stays empty.
std::string WithSlash(std::string Folder);
// Makes the folder and its parents; a failure shows where the folder is used.
void MakeFolders(const std::string& Folder);

}  // namespace app
