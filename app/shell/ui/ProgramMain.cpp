#include "app/shell/ui/ProgramMain.h"

#include <memory>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/engine/GDIPlusHook.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/HostRun.h"
#include "app/shell/ui/MainForm.h"
#include "app/shell/ui/Resources.h"
#include "platform/files/WorkFiles.h"
#include "platform/ui/Application.h"
#include "quillmark/Version.h"

namespace app {

namespace {

// The standalone run's language: the saved one when its file exists, else French, written back.
void StartStandalone() {
  std::string Language = CurrentLanguage;
  ReadSetting(CurrentLanguage, Language);
  if (LanguageFileExists(Language))
    LoadLanguage(Language);
  else
    LoadLanguage("FR");
  WriteSetting(CurrentLanguage);
  RunMode = 1;
}

}  // namespace

std::unique_ptr<TMainFrm> CreateMainWindow(const std::vector<std::string>& Params) {
  auto Main = std::make_unique<TMainFrm>(Params);
  StartHostLink(Params);
  Main->ApplySkin();  // a host may have named a skin of its own
  if (RunMode == 0) StartStandalone();
  return Main;
}

// With a host named by the first parameter the run takes the host's settings; otherwise every
// parameter is a file to open.
int ProgramMain(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail and say so, not end the program with the
  // rows the user has not saved.
  platform::LetWritesPastTheSizeLimitFail();
  InitializeUtils();
  struct TFinalize {
    ~TFinalize() {
      ReleaseEngine();
      FinalizeGDIPlusModule();
      FinalizeUtils();
    }
  } Finalize;
  InitializeGDIPlusModule();
  LoadSkin();
  int Result = 0;
  {
    platform::ui::TApplication Application(argc, argv);
    Application.SetTitle(quillmark::kProductTitle);
    std::unique_ptr<TMainFrm> Main = CreateMainWindow(std::vector<std::string>(argv + 1, argv + argc));
    Main->show();
    Main->raise();
    Result = Application.exec();
    EndHostLink();
    Main.reset();
    ReleaseResources();
  }
  return Result;
}

}  // namespace app
