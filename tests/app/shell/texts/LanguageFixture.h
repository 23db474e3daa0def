// Tests that load the program's languages: the program's own language folder while the test runs,
// and no language loaded once it ends, however it ended, so that no later test finds French in force.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"

namespace qmtest {

namespace paths {
extern const char* const kAppDataDir;
}

class TLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { app::NLSFolder = std::string(paths::kAppDataDir) + "/NLS/"; }
  void TearDown() override {
    app::ClearLanguageTexts();
    app::CurrentLanguage.clear();
    app::NLSFolder.clear();
  }
};

}  // namespace qmtest
