/*
 * Creates the one shared engine, gives it a working temporary folder and switches on its rendering
 * options, reporting progress between the steps. Folder trouble ends the start with an exception,
 * while a failure in the rendering set-up is only reported as -1. The engine stays available
 * through the global pointer until ReleaseEngine destroys it.
 */
#include "app/shell/core/EngineStart.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/shell/core/GDIPlusHook.h"
#include "engine/api/FacadeText.h"
#include "platform/rtl/SysUtils.h"

namespace app {

std::unique_ptr<engine::TVarnettePDFLibrary> Engine;

namespace {

std::string Trimmed(const std::string& S) {
  const size_t First = S.find_first_not_of(" \t\r\n");
  if (First == std::string::npos) return "";
  return S.substr(First, S.find_last_not_of(" \t\r\n") - First + 1);
}

}  // namespace

int32_t InitEngine(const TProgressMethod& Progress) {
  AppBusy = true;
  struct TIdle {
    // Clears the busy flag on every way out, the exceptions below included.
    ~TIdle() { AppBusy = false; }
  } Idle;
  int32_t Result = 0;
  ProgressMethod = Progress;
  CallProgress(0);
  Engine = std::make_unique<engine::TVarnettePDFLibrary>();
  if (RunMode == 2) {
    // The process id gives each running process its own folder, such as Quillmark/Temp/4711/. No
    // separator is added after LocalAppDataFolder, so that text has to end with one.
    const std::string Own = LocalAppDataFolder + "Quillmark/Temp/" + std::to_string(::getpid()) + "/";
    if (!Trimmed(Own).empty()) TempFolder = Own;
  }
  std::error_code Error;
  // The error code keeps this call from throwing on a file system error; the directory test after
  // it decides, so a folder that already exists is fine.
  std::filesystem::create_directories(TempFolder, Error);
  if (!std::filesystem::is_directory(TempFolder))
    throw platform::Exception("Error setting temporary folder to: \"" + TempFolder + "\"");
  Engine->SetTempFolder(engine::FacadeWide(TempFolder));
  if (Engine->CheckTempFolder() == 0)
    throw platform::Exception("Privilege error for temporary folder: \"" + TempFolder + "\"");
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
    // Running out of memory is passed on to the caller; other exceptions here become the result
    // -1.
    throw;
  } catch (...) {
    Result = -1;
  }
  return Result;
}

// The pointer is null afterwards, and a second call does nothing.
void ReleaseEngine() { Engine.reset(); }

}  // namespace app
