// A favourite's picture moved between the program's temp folder and the user's objects folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/workspace/objects/Favorites.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
}

// Moved within a file system or copied across one, a picture keeps its bytes and its mode (a
// private signature stays private), replaces what was at the target, and leaves nothing else.
TEST(Favorites, AMovedPictureKeepsItsBytesAndItsMode) {
  qmtest::TempDir Dir;
  const qmtest::OtherFileSystemDir Other(Dir.path());
  std::vector<fs::path> Sources = {Dir / "Sign.png"};
  if (!Other.path().empty()) Sources.push_back(Other / "Sign.png");
  for (const fs::path& Source : Sources) {
    for (const mode_t Mode : {mode_t(0600), mode_t(0644)}) {
      qmtest::WriteFile(Source, "a signature's picture");
      ASSERT_EQ(::chmod(Source.c_str(), Mode), 0);
      fs::create_directories(Dir / "Objects");
      const fs::path Target = Dir / "Objects" / "mine.Sign.png";
      qmtest::WriteFile(Target, "the old picture");
      std::string Error;
      ASSERT_TRUE(MoveFileReplacing(Source.string(), Target.string(), Error)) << Error;
      EXPECT_EQ(qmtest::ReadFile(Target), "a signature's picture");
      EXPECT_EQ(ModeOf(Target), Mode) << Source << " " << std::oct << Mode;
      EXPECT_FALSE(fs::exists(Source));
      std::vector<std::string> Left;
      for (const auto& E : fs::directory_iterator(Dir / "Objects")) Left.push_back(E.path().filename().string());
      EXPECT_EQ(Left, std::vector<std::string>{"mine.Sign.png"}) << Source;
    }
  }
  if (Other.path().empty()) GTEST_SKIP() << "no second file system: only the move within one was tried";
}

}  // namespace
}  // namespace app
