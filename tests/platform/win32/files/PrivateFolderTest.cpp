// Private folders: what a killed process left in the shared parent goes at the next start, and
// nothing of a running process, no link and nothing but folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/files/PrivateFolder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that ran and is gone.
pid_t DeadProcess() {
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(0);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return Pid;
}

TEST(PrivateFolder, AKilledProcesssFoldersGoAndNothingElse) {
  qmtest::TempDir Dir;
  const fs::path Parent = Dir / "quillmark-1000";
  ASSERT_TRUE(platform::win32::TakePrivateFolder(Parent.string()));
  const std::string Dead = std::to_string(DeadProcess()), Alive = std::to_string(::getppid());
  const std::string Mine = platform::win32::MakeFolderIn(Parent.string(), std::to_string(::getpid()) + "-");
  ASSERT_FALSE(Mine.empty());
  fs::create_directories(Parent / (Dead + "-AbC123") / "sub");
  qmtest::WriteFile(Parent / (Dead + "-AbC123") / "sub" / "~Coll_Temp.pdf", "%PDF-1.4 work");
  fs::create_directory(Parent / (Alive + "-xyz987"));
  fs::create_directory(Parent / "notapid-1");
  fs::create_directory(Parent / (Dead + "x-1"));
  fs::create_directory(Parent / ("." + Dead + "-InMkg1"));
  qmtest::WriteFile(Parent / (Dead + "-file"), "a file, not a folder");
  fs::create_directory(Dir / "elsewhere");
  qmtest::WriteFile(Dir / "elsewhere" / "keep.pdf", "kept");
  fs::create_directory_symlink(Dir / "elsewhere", Parent / (Dead + "-link"));

  EXPECT_EQ(platform::win32::RemoveAbandonedFolders(Parent.string(), ""), 1);
  EXPECT_FALSE(fs::exists(Parent / (Dead + "-AbC123")));
  for (const std::string& Stays :
       {Alive + "-xyz987", std::string("notapid-1"), Dead + "x-1", Dead + "-file", "." + Dead + "-InMkg1"})
    EXPECT_TRUE(fs::exists(Parent / Stays)) << Stays;
  EXPECT_TRUE(fs::is_directory(Mine));
  EXPECT_TRUE(fs::is_symlink(Parent / (Dead + "-link")));
  EXPECT_EQ(qmtest::ReadFile(Dir / "elsewhere" / "keep.pdf"), "kept");
  // With a prefix (the session's runtime folder holds other programs' names too).
  fs::create_directory(Dir / ("quillmark-" + Dead + "-q1w2e3"));
  fs::create_directory(Dir / ("other-" + Dead + "-q1w2e3"));
  fs::create_directory(Dir / (".quillmark-" + Dead + "-q1w2e3"));
  EXPECT_EQ(platform::win32::RemoveAbandonedFolders(Dir.path().string(), "quillmark-"), 1);
  EXPECT_FALSE(fs::exists(Dir / ("quillmark-" + Dead + "-q1w2e3")));
  EXPECT_TRUE(fs::exists(Dir / ("other-" + Dead + "-q1w2e3")));
  EXPECT_TRUE(fs::exists(Dir / (".quillmark-" + Dead + "-q1w2e3")));
}

// A new folder is made and opened (to be locked) under a name the clean-up never takes, and only
// then takes its own: a clean-up running meanwhile in another pid namespace never finds it free.
TEST(PrivateFolder, ANewFolderTakesItsNameOnlyOnceItIsHeld) {
  qmtest::TempDir Dir;
  const fs::path Parent = Dir / "quillmark-1000";
  ASSERT_TRUE(platform::win32::TakePrivateFolder(Parent.string()));
  const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  ASSERT_GE(::inotify_add_watch(Watch, Parent.c_str(), IN_CREATE | IN_OPEN | IN_MOVED_FROM | IN_MOVED_TO), 0);
  const std::string Mine = platform::win32::MakeFolderIn(Parent.string(), std::to_string(::getpid()) + "-");
  ASSERT_FALSE(Mine.empty());
  std::vector<std::string> Seen;
  alignas(inotify_event) char Buffer[4096];
  for (ssize_t N; (N = ::read(Watch, Buffer, sizeof Buffer)) > 0;)
    for (ssize_t At = 0; At < N;) {
      const auto* E = reinterpret_cast<const inotify_event*>(Buffer + At);
      At += ssize_t(sizeof(inotify_event) + E->len);
      if (E->len == 0) continue;  // the parent itself
      const char* What = E->mask & IN_CREATE       ? "made "
                         : E->mask & IN_OPEN       ? "opened "
                         : E->mask & IN_MOVED_FROM ? "moved from "
                                                   : "moved to ";
      Seen.push_back(What + std::string(E->name));
    }
  ::close(Watch);
  const std::string Name = fs::path(Mine).parent_path().filename().string();
  EXPECT_EQ(Seen,
            (std::vector<std::string>{"made ." + Name, "opened ." + Name, "moved from ." + Name, "moved to " + Name}));
  EXPECT_EQ(platform::win32::RemoveAbandonedFolders(Parent.string(), ""), 0);
  const int Probe = ::open(Mine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Probe, 0);
  EXPECT_NE(::flock(Probe, LOCK_EX | LOCK_NB), 0) << "the maker holds its folder under its own name";
  ::close(Probe);
}

// A run in another pid namespace (a sandbox sharing the folder) has an id the clean-up cannot see;
// its folder stays by the lock MakeFolderIn took for it, and goes once nobody holds it.
TEST(PrivateFolder, AFolderWhoseLockIsHeldStaysWhateverItsProcessId) {
  qmtest::TempDir Dir;
  const fs::path Parent = Dir / "quillmark-1000";
  ASSERT_TRUE(platform::win32::TakePrivateFolder(Parent.string()));
  const std::string Mine = platform::win32::MakeFolderIn(Parent.string(), std::to_string(::getpid()) + "-");
  ASSERT_FALSE(Mine.empty());
  const int Probe = ::open(Mine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Probe, 0);
  EXPECT_NE(::flock(Probe, LOCK_EX | LOCK_NB), 0) << "the maker holds its folder";
  ::close(Probe);

  const fs::path Elsewhere = Parent / (std::to_string(DeadProcess()) + "-Sbx123");
  fs::create_directory(Elsewhere);
  qmtest::WriteFile(Elsewhere / "~Coll_Temp~AbCdEf012345~tmp.pdf", "%PDF-1.4 a live save's");
  const int Held = ::open(Elsewhere.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);
  EXPECT_EQ(platform::win32::RemoveAbandonedFolders(Parent.string(), ""), 0);
  EXPECT_TRUE(fs::exists(Elsewhere / "~Coll_Temp~AbCdEf012345~tmp.pdf"));
  ::close(Held);
  EXPECT_EQ(platform::win32::RemoveAbandonedFolders(Parent.string(), ""), 1);
  EXPECT_FALSE(fs::exists(Elsewhere));
  EXPECT_TRUE(fs::is_directory(Mine));
}

}  // namespace
