/*
 * Checks the local application data folder, which comes from XDG_DATA_HOME or else HOME, and the
 * opening of files with the desktop's handler. For the latter a script named xdg-open is put first
 * in PATH and records what it was given. Environment variables and the current folder belong to
 * the whole process, so each test puts back what it changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/Shell.h"
#include "tests/support/TestSupport.h"

using namespace platform::win32;

TEST(Shell, LocalAppDataIsTheXdgDataFolder) {
  const char* Old = getenv("XDG_DATA_HOME");
  // Copied now, since the pointer from getenv may not survive the setenv below.
  const std::string Saved = Old ? Old : "";
  setenv("XDG_DATA_HOME", "/tmp/qm-data/", 1);
  WCHAR Path[260];
  ASSERT_EQ(SHGetSpecialFolderPathW(nullptr, Path, CSIDL_LOCAL_APPDATA, 0), 1);
  EXPECT_EQ(platform::Utf16ToUtf8(Path), "/tmp/qm-data");
  EXPECT_EQ(SHGetSpecialFolderPathW(nullptr, Path, 0x05, 0), 0);
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
  EXPECT_EQ(SpecialFolderPath(CSIDL_LOCAL_APPDATA, false), std::string(getenv("HOME")) + "/.local/share");
  if (Old)
    setenv("XDG_DATA_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(Shell, ShellExecuteOpensOnlyExistingRegularFiles) {
  qmtest::TempDir Dir;
  const auto File = Dir / "a.pdf";
  qmtest::WriteFile(File, "x");
  EXPECT_EQ(ShellExecuteA(0, "open", (Dir / "missing.pdf").c_str(), nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteA(0, "open", nullptr, nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteA(0, "open", Dir.path().c_str(), nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(ShellExecuteA(0, "print", File.c_str(), nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  // The handler gets the absolute path as one argument, never through a shell.
  const auto Bin = Dir / "bin";
  std::filesystem::create_directory(Bin);
  const auto Seen = Dir / "seen";
  // The script writes its argument count and first argument to a side file and then renames it, so
  // the waiting loop below cannot find a half-written result.
  qmtest::WriteFile(Bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + Seen.string() + ".part' && mv '" +
                                          Seen.string() + ".part' '" + Seen.string() + "'\n");
  chmod((Bin / "xdg-open").c_str(), 0755);
  // A shell would act on the blanks, $(...), backticks and semicolon, and a program could take the
  // leading dash for an option.
  const auto Odd = Dir / "-x $(touch pwned) `y`;z.pdf";
  qmtest::WriteFile(Odd, "x");
  const std::string OldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (Bin.string() + ":" + OldPath).c_str(), 1);
  const auto Current = std::filesystem::current_path();
  // The file is named relative to the current folder, yet the handler must receive its absolute
  // path.
  std::filesystem::current_path(Dir.path());
  const auto Result = ShellExecuteA(0, "Open", Odd.filename().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  std::filesystem::current_path(Current);
  setenv("PATH", OldPath.c_str(), 1);
  // ShellExecute reports success by a value above 32; lower values are error codes.
  EXPECT_GT(Result, 32);
  // The handler runs on its own, so its result is polled for every 25 ms: a patience of 5000 would
  // give 200 tries.
  for (int I = 0, Tries = qmtest::Patience(5000) / 25; I < Tries && !std::filesystem::exists(Seen); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(qmtest::ReadFile(Seen), "1|" + Odd.string());
  EXPECT_FALSE(std::filesystem::exists(Dir / "pwned"));
}
