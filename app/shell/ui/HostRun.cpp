/*
 * Attaches the program to the host its first parameter names and detaches it at exit.
 * StartHostLink sets the run mode and start state, then asks for language, skin and folder in turn
 * through one shared Text. HostStartState stays 1 until the main window's start-up completes, and
 * EndHostLink reads it to decide whether to report an early end.
 */
#include "app/shell/ui/HostRun.h"

#include <sys/stat.h>

#include <memory>

#include "app/shell/core/ProgramState.h"
#include "app/shell/host/ExchComm.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "platform/rtl/StrUtils.h"

namespace app {

int32_t HostIdleLimitMs = 60000;

int32_t ParamAsInteger(const std::string& Param) {
  int32_t Value = -1;
  return platform::TryStrToInt(Param, Value) ? Value : -1;
}

bool LoadHostSkinFile(const std::string& FileName) {
  struct stat St;
  if (!IsHostFilePath(FileName) || stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
  auto Loaded = std::make_unique<TModuleSkin>();
  Loaded->LoadFileOrBuiltIn(FileName);
  // Replaced only after the load returns, so an exception while loading leaves the skin in use.
  Skin = std::move(Loaded);
  return true;
}

void StartHostLink(const std::vector<std::string>& Params) {
  CreateHostLink([] { return std::make_unique<TKQExchCommFrm>(); });
  const int32_t Peer = Params.empty() ? -1 : ParamAsInteger(Params[0]);
  if (Peer == -1 || !HostConnect(Peer, 20)) return;
  RunMode = 2;
  HostStartState = 1;
  RunKind = Params.size() > 1 ? ParamAsInteger(Params[1]) : -1;
  if (RunKind == 1) RunMode = 1;
  // Each answer is used only when it is what its step expects; anything else changes nothing.
  std::string Text;
  HostRequest(1000, Text);
  LoadLanguage(Text);
  HostRequest(1001, Text);
  LoadHostSkinFile(Text);
  HostRequest(1003, Text);
  SetObjectsFolder(Text);
}

void EndHostLink() {
  if (HostStartState == 1) HostSendText(1, "1");
  HostDisconnect(10);
  HostFileSink = nullptr;
}

}  // namespace app
