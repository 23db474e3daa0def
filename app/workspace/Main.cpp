// The program quillmark.
#include "app/shell/ui/ComponentSettings.h"
#include "app/shell/ui/ProgramMain.h"
#include "app/workspace/SimplePDF/ComponentSettingsHook.h"

int main(int argc, char** argv) {
  // The document component asks its settings through the shell's window, once for the whole run.
  app::SetComponentSettingsWindow([](app::TPDFSettingsData& Data) { return app::ShowComponentSettings(Data); });
  return app::ProgramMain(argc, argv);
}
