// One application object for the window tests of a test program (each program of window tests links
// this unit), on Qt's offscreen platform unless the caller chose another (the screenshot tests run
// under a real X server).
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Application.h"

namespace {

class TGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "1", 0);
    platform::ui::TApplication::KeepQtSettingsApart();
    static int Argc = 1;
    static char* Argv[] = {program_invocation_short_name, nullptr};
    App = new platform::ui::TApplication(Argc, Argv);
    App->setStyle("Fusion");
  }
  void TearDown() override {
    delete App;
    App = nullptr;
  }
  platform::ui::TApplication* App = nullptr;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

}  // namespace
