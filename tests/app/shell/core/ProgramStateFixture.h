// The program's globals started afresh for a test: every root of them in a new folder, the registry
// files there too; finalized after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/core/ProgramState.h"
#include "platform/win32/registry/Registry.h"
#include "tests/support/TestSupport.h"

namespace program_state_test {

namespace fs = std::filesystem;
namespace win32 = platform::win32;
using app::FinalizeUtils;
using app::TUtilsRoots;

// Every root of the globals in a fresh folder; the registry files there too.
class UtilsRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "share/quillmark/NLS/EN");
    fs::create_directories(dir / "temp");
    std::ofstream(dir / "share/quillmark/NLS/EN/EN_Quillmark.nls") << "90=Untitled\n";
    win32::SetRegistryFile(win32::HKEY_CURRENT_USER, (dir / "config/quillmark/registry.ini").string());
    win32::SetRegistryFile(win32::HKEY_LOCAL_MACHINE, (dir / "machine.ini").string());
    roots.ProgramFolder = (dir / "bin").string();
    roots.LocalAppData = (dir / "data").string();
    roots.TempBase = (dir / "temp").string();
  }
  void TearDown() override {
    FinalizeUtils();
    win32::SetRegistryFile(win32::HKEY_CURRENT_USER, "");
    win32::SetRegistryFile(win32::HKEY_LOCAL_MACHINE, "");
  }
  qmtest::TempDir dir;
  TUtilsRoots roots;
};

inline std::string Parent(const qmtest::TempDir& Dir) {
  return (Dir / "temp").string() + "/quillmark-" + std::to_string(geteuid());
}

}  // namespace program_state_test
