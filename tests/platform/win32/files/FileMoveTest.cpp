/*
 * Moves real files with MoveFileExW and checks the target's contents, the source's fate and the
 * error code after each move. One test stays within a file system; the other needs a second one
 * and is skipped where there is none. Refused moves come first and must leave both files as they
 * were, because the later successful move uses them again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileMove.h"
#include "tests/support/TestSupport.h"

using namespace platform::win32;

namespace {

std::u16string MovePath(const std::filesystem::path& P) { return platform::Utf8ToUtf16(P.string()); }

bool Move(const std::filesystem::path& A, const std::filesystem::path& B, DWORD Flags) {
  return MoveFileExW(MovePath(A).c_str(), MovePath(B).c_str(), Flags) != 0;
}

// Counts the folder's direct entries, so that a temporary copy left behind shows up.
size_t FilesAfterMove(const std::filesystem::path& Dir) {
  size_t N = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Dir)) ++N;
  return N;
}

}  // namespace

TEST(FileMove, WithinOneFileSystem) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "a", "new");
  qmtest::WriteFile(Dir / "b", "old");
  // Without the replace flag an existing target stops the move.
  EXPECT_FALSE(Move(Dir / "a", Dir / "b", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(qmtest::ReadFile(Dir / "b"), "old");
  EXPECT_TRUE(Move(Dir / "a", Dir / "b", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(qmtest::ReadFile(Dir / "b"), "new");
  EXPECT_FALSE(std::filesystem::exists(Dir / "a"));
  EXPECT_FALSE(Move(Dir / "a", Dir / "c", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::filesystem::create_directory(Dir / "d");
  // The replace flag covers files only: a folder is not replaced, and the source stays.
  EXPECT_FALSE(Move(Dir / "b", Dir / "d", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(qmtest::ReadFile(Dir / "b"), "new");
}

// Across file systems a copy is made only when allowed, and then whole: flushed, renamed over the
// target, the source deleted, nothing else left behind.
TEST(FileMove, AcrossFileSystems) {
  qmtest::TempDir Dir;
  const qmtest::OtherFileSystemDir Other(Dir.path());
  if (Other.path().empty()) GTEST_SKIP() << "no second file system to move across";
  const std::filesystem::path Source = Other / "moved";
  qmtest::WriteFile(Source, std::string(300000, 'x'));
  ::chmod(Source.c_str(), 0640);
  qmtest::WriteFile(Dir / "t", "old");
  // Each flag is needed on its own account: without MOVEFILE_COPY_ALLOWED the move stops at the
  // device boundary, and without MOVEFILE_REPLACE_EXISTING at the existing target.
  EXPECT_FALSE(Move(Source, Dir / "t", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_FALSE(Move(Source, Dir / "t", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(qmtest::ReadFile(Dir / "t"), "old");
  ASSERT_TRUE(Move(Source, Dir / "t", MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(qmtest::ReadFile(Dir / "t"), std::string(300000, 'x'));
  EXPECT_FALSE(std::filesystem::exists(Source));
  // Only t may remain.
  EXPECT_EQ(FilesAfterMove(Dir.path()), 1u);
  struct stat T {};
  ASSERT_EQ(::stat((Dir / "t").c_str(), &T), 0);
  // The copy is a new file, so the source's mode 0640 has to be carried over to it.
  EXPECT_EQ(T.st_mode & 0777, 0640u);
  std::filesystem::remove(Source);
}
