// The application's global state: run mode, busy flag, progress method, folders, the private temp
// folder, the settings key and small routines on files and page numbers. InitializeUtils runs before
// any window and FinalizeUtils after everything else.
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
// True when the file is gone or was deleted; false for a read-only or system file or a folder.
bool DeleteFileSafe(const std::string& FileName, bool RemoveFolder);
void NewTempName(std::string& Folder);
void DateTimeStamp(std::string& Text);

int32_t IndexOfInt(const std::vector<int32_t>& Array, int32_t Value);
void AddInt(std::vector<int32_t>& Array, int32_t Value, int32_t& Count, int32_t& Capacity);
void SortInts(std::vector<int32_t>& Array, int32_t Low, int32_t High);
void PageRangeToList(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages);
double ScaleToPage(int32_t Pixels);
int32_t RoundHalfUp(double Value);

// Makes the per-user parent and a new process folder in it under Base; empty on any refusal, with
// the path refused and why in Why.
std::string MakePrivateTempFolder(const std::string& Base, std::string* Why = nullptr);
// A new process folder where no other user can plant a name: in $XDG_RUNTIME_DIR, else in a private
// "quillmark" folder of the user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when neither
// can be had, with every path refused and why in Why.
std::string MakeFallbackTempFolder(std::string* Why = nullptr);
// Replaces the temp folder by Folder (made by the caller) and removes the one it replaces.
void ReplaceTempFolder(const std::string& Folder);
// The temp base from the environment.
std::string TempBaseFolder();

}  // namespace app
