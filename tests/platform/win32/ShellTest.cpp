/*
 * Checks that the local application data folder follows XDG_DATA_HOME and falls back to
 * .local/share under HOME when that value is relative; the test puts XDG_DATA_HOME back at its
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/Shell.h"

using namespace platform::win32;

TEST(Shell, LocalAppDataIsTheXdgDataFolder) {
  const char* Old = getenv("XDG_DATA_HOME");
  const std::string Saved = Old ? Old : "";
  // The trailing slash is deliberate: the folder must come back without it.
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
