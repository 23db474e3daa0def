#include "app/shell/engine/EngineStart.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/shell/core/TempFiles.h"
#include "app/shell/engine/GDIPlusHook.h"
#include "app/shell/texts/LanguageTexts.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win32/files/PrivateFolder.h"

namespace app {

std::unique_ptr<engine::TVarnettePDFLibrary> Engine;

namespace {

std::string Trimmed(const std::string& S) {
  const size_t First = S.find_first_not_of(" \t\r\n");
  if (First == std::string::npos) return "";
  return S.substr(First, S.find_last_not_of(" \t\r\n") - First + 1);
}

// No temporary folder to work in: Where names each place refused and why.
std::string TempFolderFailure(const std::string& Where) {
  return LanguageFormat(3170, "Error setting temporary folder to: %1", {Where});
}

}  // namespace

int32_t InitEngine(const TProgressMethod& Progress) {
  AppBusy = true;
  struct TIdle {
    ~TIdle() { AppBusy = false; }
  } Idle;
  int32_t Result = 0;
  ProgressMethod = Progress;
  CallProgress(0);
  Engine = std::make_unique<engine::TVarnettePDFLibrary>();
  if (RunMode == 2) {
    // The host run's own folder under the local application data folder, made as privately as the
    // standalone one: whatever may already lie at a predictable name there is never taken.
    const std::string Base =
        Trimmed(LocalAppDataFolder).empty() ? std::string() : LocalAppDataFolder + "Quillmark/Temp";
    std::string Why, Own;
    if (!Base.empty()) {
      std::error_code Error;
      std::filesystem::create_directories(LocalAppDataFolder + "Quillmark", Error);
      if (platform::win32::TakePrivateFolder(Base, &Why))
        Own = platform::win32::MakeFolderIn(Base, std::to_string(::getpid()) + "-", &Why);
    }
    if (!Own.empty())
      ReplaceTempFolder(Own);
    else if (!Base.empty())
      TempFolderRefusal += (TempFolderRefusal.empty() ? "\"" : "; \"") + Base + "\": " + Why;
  }
  // No private folder anywhere: the message names each place refused and why.
  if (TempFolder.empty())
    throw platform::Exception(TempFolderFailure(TempFolderRefusal.empty() ? std::string("\"\"") : TempFolderRefusal));
  std::error_code Error;
  std::filesystem::create_directories(TempFolder, Error);
  if (!std::filesystem::is_directory(TempFolder))
    throw platform::Exception(TempFolderFailure("\"" + TempFolder + "\""));
  Engine->SetTempFolder(platform::FileNameToWide(TempFolder));
  if (Engine->CheckTempFolder() == 0)
    throw platform::Exception(LanguageFormat(3171, "Privilege error for temporary folder: \"%1\"", {TempFolder}));
  CallProgress(0);
  try {
    Engine->SelectRenderer(1);
    CallProgress(0);
    for (int32_t Option = 0; Option <= 3; ++Option) {
      Engine->SetRenderOption(Option, 1);
      CallProgress(0);
    }
    InstallGDIPlusHook();
    CallProgress(0);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    Result = -1;
  }
  return Result;
}

void ReleaseEngine() { Engine.reset(); }

}  // namespace app
