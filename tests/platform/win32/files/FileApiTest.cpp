/*
 * Runs the Win32-style file calls on real files in a temporary folder, and the environment
 * look-ups on the process's real environment. A handle from CreateFileW is closed before a later
 * step reopens the same file, unless the step is about sharing, because an open handle's share
 * mode can refuse the next open. GetLastError is read straight after the call it belongs to,
 * before another call can change it. Tests that change variables go through ScopedEnv, so the old
 * values return even when an assertion ends the test early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileApi.h"
#include "platform/win32/process/Environment.h"
#include "tests/support/TestSupport.h"

using namespace platform::win32;

namespace {

std::u16string Wide(const std::filesystem::path& p) { return platform::Utf8ToUtf16(p.string()); }

// Sets or clears environment variables for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to empty. The old value is recorded first,
  // since it is lost once the variable changes.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Undoes the changes newest first, so a name set several times ends with its oldest record. If
  // TEMP is cleared, then set to a path, then to "", it has three records, and the one from before
  // the clearing is written last.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  // A variable that was unset and one that was empty both have an empty value here; had tells them
  // apart when they are restored.
  struct Saved {
    std::string name, value;
    bool had;
  };
  // The value is copied into a string because the pointer from getenv may not outlive the next
  // setenv or unsetenv.
  void Remember(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, v ? v : "", v != nullptr});
  }
  std::vector<Saved> saved_;
};

}  // namespace

TEST(FileApi, DispositionsAndLastError) {
  qmtest::TempDir dir;
  const std::u16string path = Wide(dir / "f.txt");
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // TRUNCATE_EXISTING needs a file to be there, like OPEN_EXISTING; neither creates one, so
  // CREATE_NEW below still finds the name free.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, 0), INVALID_HANDLE_VALUE);

  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  EXPECT_EQ(n, 6u);
  int64_t size = 0;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size, 6);
  EXPECT_TRUE(CloseHandle(h));
  // Closing removes the handle, so a second close of the same value is an error and not a silent
  // success.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // OPEN_ALWAYS succeeds on a file that exists and still sets ERROR_ALREADY_EXISTS. That code
  // alone is therefore no sign of failure; the handle decides.
  h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  char buf[8] = {};
  // Eight bytes are asked for and six are there: a short read is a success, and n holds the count.
  EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 6u);
  EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 0u);                                 // end of file: success with nothing read
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));  // opened for reading
  CloseHandle(h);

  // CREATE_ALWAYS empties the existing file, so its size falls from 6 to 0, and it too reports
  // ERROR_ALREADY_EXISTS along with a good handle.
  h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size, 0);
  CloseHandle(h);
  // 99 is none of the dispositions, so the call is refused though the file exists.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, 99, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
}

TEST(FileApi, PointerAndEndOfFile) {
  qmtest::TempDir dir;
  const std::u16string path = Wide(dir / "p.bin");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int64_t pos = -1;
  // The pointer may go past the end of the empty file. SetEndOfFile then makes the pointer's
  // position the file's size, here 100.
  EXPECT_TRUE(SetFilePointerEx(h, 100, &pos, FILE_BEGIN));
  EXPECT_EQ(pos, 100);
  EXPECT_TRUE(SetEndOfFile(h));
  int64_t size = 0;
  GetFileSizeEx(h, &size);
  EXPECT_EQ(size, 100);
  // The offset counts from the chosen origin: 100 - 10 = 90 from the end, then 90 + 5 = 95 from
  // the current position.
  EXPECT_TRUE(SetFilePointerEx(h, -10, &pos, FILE_END));
  EXPECT_EQ(pos, 90);
  EXPECT_TRUE(SetFilePointerEx(h, 5, &pos, FILE_CURRENT));
  EXPECT_EQ(pos, 95);
  // 95 - 200 = -105 lies before the start of the file, which has an error code of its own.
  EXPECT_FALSE(SetFilePointerEx(h, -200, &pos, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(SetFilePointerEx(h, -1, &pos, FILE_BEGIN));
  // 7 is no valid origin, so even a move by 0 fails.
  EXPECT_FALSE(SetFilePointerEx(h, 0, &pos, 7));
  // The new position is optional: null is accepted and the pointer still moves, as the cut to 10
  // bytes below shows.
  EXPECT_TRUE(SetFilePointerEx(h, 10, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(h));
  GetFileSizeEx(h, &size);
  EXPECT_EQ(size, 10);
  CloseHandle(h);
}

TEST(FileApi, SharingIsAdvisoryBetweenOurHandles) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "s.bin", "shared");
  const std::u16string path = Wide(dir / "s.bin");
  // Both readers can be open together because each allows the other's reading. Only reader2 allows
  // writing as well.
  HANDLE reader1 = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  HANDLE reader2 =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(reader1, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader2, INVALID_HANDLE_VALUE);
  // One holder that does not share writing is enough to refuse the writer. The refusal must come
  // before CREATE_ALWAYS empties the file, which is why the contents are checked next.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(qmtest::ReadFile(dir / "s.bin"), "shared");
  CloseHandle(reader1);
  CloseHandle(reader2);
  // With both readers closed their share modes no longer count, and the same file opens for
  // writing.
  HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // What the newcomer is willing to share does not help: the handle already open shares nothing.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(qmtest::ReadFile(dir / "s.bin"), "shared");  // other programs are not kept out
  CloseHandle(exclusive);
}

TEST(FileApi, AttributesAndDelete) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "a.txt", "x");
  EXPECT_EQ(GetFileAttributesW(Wide(dir / "a.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(Wide(dir.path()).c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(Wide(dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  qmtest::WriteFile(dir / ".hidden", "x");
  EXPECT_TRUE(GetFileAttributesW(Wide(dir / ".hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  if (geteuid() != 0) {  // root may write anything
    chmod((dir / "a.txt").c_str(), 0444);
    EXPECT_TRUE(GetFileAttributesW(Wide(dir / "a.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  }
  // A folder that exists cannot be opened as a file, and the error is access denied, not file not
  // found.
  EXPECT_EQ(CreateFileW(Wide(dir.path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Where the mode was set to 0444 above, the file is still deleted: on POSIX systems that depends
  // on the folder's permissions, not the file's.
  EXPECT_TRUE(DeleteFileW(Wide(dir / "a.txt").c_str()));
  EXPECT_FALSE(DeleteFileW(Wide(dir / "a.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(Wide(dir.path()).c_str()));
}

TEST(FileApi, TempPathLookUpOrder) {
  qmtest::TempDir dir;
  const std::string d = dir.path().string();
  ScopedEnv env;
  // Every variable that is tried is cleared first, so the machine's own settings cannot decide the
  // result. The steps then add them from the lowest rank to the highest: TMPDIR, USERPROFILE, TMP,
  // TEMP, each one overriding those before it.
  for (const char* name : {"TEMP", "temp", "TMP", "tmp", "USERPROFILE", "TMPDIR"}) env.Set(name, nullptr);
  EXPECT_EQ(GetTempPathText(), u"/tmp/");
  env.Set("TMPDIR", (d + "/tmpdir").c_str());
  EXPECT_EQ(GetTempPathText(), Wide(d + "/tmpdir/"));
  // This value already ends in a slash and gets no second one; the others are given without it and
  // gain one.
  env.Set("USERPROFILE", (d + "/profile/").c_str());
  EXPECT_EQ(GetTempPathText(), Wide(d + "/profile/"));
  // The mixed case is deliberate: the look-up must find Tmp as TMP.
  env.Set("Tmp", (d + "/tmp").c_str());
  EXPECT_EQ(GetTempPathText(), Wide(d + "/tmp/"));
  env.Set("TEMP", (d + "/temp").c_str());
  EXPECT_EQ(GetTempPathText(), Wide(d + "/temp/"));
  // With Tmp gone and TEMP empty, the search has to fall through to USERPROFILE.
  env.Set("Tmp", nullptr);
  env.Set("TEMP", "");  // an empty value does not count
  EXPECT_EQ(GetTempPathText(), Wide(d + "/profile/"));

  // The buffer protocol: too small gives the size needed with the NUL.
  const DWORD needed = static_cast<DWORD>(GetTempPathText().size()) + 1;
  WCHAR small[4];
  // Too small a buffer returns the size with the NUL, a sufficient one the length without it, so a
  // result below the buffer's size means success.
  EXPECT_EQ(GetTempPathW(4, small), needed);
  std::vector<WCHAR> buf(needed);
  EXPECT_EQ(GetTempPathW(needed, buf.data()), needed - 1);
  EXPECT_EQ(std::u16string(buf.data()), GetTempPathText());
}

TEST(Environment, NamesWithoutCase) {
  ScopedEnv env;
  // The two bytes C3 A9 are one character in UTF-8 and one UTF-16 unit, so the value is 5 + 1 = 6
  // units long.
  env.Set("QM_TEST_Variable", "value\xC3\xA9");
  std::u16string v;
  EXPECT_TRUE(GetEnvironmentText(u"qm_test_variable", v));
  EXPECT_EQ(v, u"value\u00e9");
  EXPECT_FALSE(GetEnvironmentText(u"QM_TEST_NONE", v));
  EXPECT_FALSE(GetEnvironmentText(u"", v));
  WCHAR buf[32];
  EXPECT_EQ(GetEnvironmentVariableW(u"QM_TEST_VARIABLE", buf, 32), 6u);
  EXPECT_EQ(std::u16string(buf), u"value\u00e9");
  // Six units would hold the text but not its NUL, so the call returns the 7 it needs.
  EXPECT_EQ(GetEnvironmentVariableW(u"QM_TEST_VARIABLE", buf, 6), 7u);
  EXPECT_EQ(GetEnvironmentVariableW(u"QM_TEST_NONE", buf, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}
