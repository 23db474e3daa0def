// The private temp folder made at start (in a shared base where another user may have planted the
// name first), emptied at the end without following links; safe deletion and unique time stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/shell/core/TempFiles.h"
#include "platform/memory/PackedMemory.h"
#include "platform/rtl/Classes.h"
#include "platform/win32/files/PrivateFolder.h"
#include "tests/app/shell/core/ProgramStateFixture.h"

using namespace app;
using namespace program_state_test;
namespace fs = std::filesystem;
namespace win32 = platform::win32;

TEST(DateTimeStamp, TwoInARowDiffer) {
  std::string A, B;
  DateTimeStamp(A);
  DateTimeStamp(B);
  EXPECT_EQ(A.size(), 18u);
  EXPECT_EQ(A[8], '-');
  EXPECT_NE(A, B);
}

// A run killed with its work files (a row save's "~Coll_Temp.pdf") leaves its temp folder: the next
// start removes it, and keeps the folder of a run still going.
TEST_F(UtilsRoots, AKilledRunsTempFolderGoesAtTheNextStart) {
  const pid_t Child = ::fork();
  if (Child == 0) ::_exit(0);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(win32::TakePrivateFolder(Parent(dir)));
  const fs::path Killed = fs::path(Parent(dir)) / (std::to_string(Child) + "-k1ll3d");
  const fs::path Running = fs::path(Parent(dir)) / (std::to_string(::getppid()) + "-r4nn1n");
  fs::create_directories(Killed);
  fs::create_directories(Running);
  qmtest::WriteFile(Killed / "~Coll_Temp.pdf", "%PDF-1.4 left by a kill");
  InitializeUtils(roots);
  EXPECT_FALSE(fs::exists(Killed));
  EXPECT_TRUE(fs::is_directory(Running));
  EXPECT_TRUE(fs::is_directory(TempFolder));
}

TEST_F(UtilsRoots, TempOfBlanksFallsToTmp) {
  roots.TempBase.clear();
  const std::string Tmp = (dir / "tmpvar").string();
  fs::create_directories(Tmp);
  setenv("temp", "   ", 1);
  setenv("tmp", Tmp.c_str(), 1);
  InitializeUtils(roots);
  unsetenv("temp");
  unsetenv("tmp");
  EXPECT_EQ(TempFolder.rfind(Tmp + "/quillmark-", 0), 0u) << TempFolder;
}

// The session's runtime and cache folders as a test sets them; the real ones come back after.
class PlantedTempParent : public UtilsRoots {
 protected:
  void SetUp() override {
    UtilsRoots::SetUp();
    for (const char* Name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
      if (const char* V = getenv(Name)) saved[Name] = V;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }
  void TearDown() override {
    UtilsRoots::TearDown();
    for (const char* Name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
      if (saved.count(Name))
        setenv(Name, saved[Name].c_str(), 1);
      else
        unsetenv(Name);
    }
  }
  // What another user could leave at the parent's name in a shared temp folder. As root the folder
  // and the link are given to "nobody"; otherwise a file stands for a name that is not ours to use.
  struct TPlant {
    const char* Kind;
    const char* Why;
  };
  static std::vector<TPlant> Plants() {
    std::vector<TPlant> Out = {{"file", "it is not a folder"}, {"link", "it is a link"}};
    if (geteuid() == 0) Out.push_back({"foreign folder", "it belongs to another user (uid 65534)"});
    return Out;
  }
  void Plant(const std::string& Kind, const std::string& Path) {
    if (Kind == "file") {
      std::ofstream(Path) << "theirs";
    } else if (Kind == "link") {
      fs::create_directories(dir / "elsewhere");
      fs::create_directory_symlink(dir / "elsewhere", Path);
      if (geteuid() == 0) {
        ASSERT_EQ(lchown(Path.c_str(), 65534, 65534), 0);
      }
    } else {
      fs::create_directories(Path);
      fs::permissions(Path, fs::perms::all);
      ASSERT_EQ(chown(Path.c_str(), 65534, 65534), 0);
    }
  }
  std::map<std::string, std::string> saved;
};

std::string ModeOf(const std::string& Path) {
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return "missing";
  char Text[8];
  snprintf(Text, sizeof Text, "%o", unsigned(St.st_mode & 0777));
  return Text;
}

TEST_F(PlantedTempParent, AnotherUsersNameFallsBackToTheRuntimeFolder) {
  for (const TPlant& P : Plants()) {
    SCOPED_TRACE(P.Kind);
    ASSERT_NO_FATAL_FAILURE(Plant(P.Kind, Parent(dir)));
    InitializeUtils(roots);
    const std::string Runtime = (dir / "run").string() + "/quillmark-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(TempFolder.rfind(Runtime, 0), 0u) << TempFolder;
    EXPECT_EQ(TempFolder.size(), Runtime.size() + 7);  // six random characters and the slash
    EXPECT_EQ(ModeOf(TempFolder), "700");
    EXPECT_EQ(TempFolderRefusal, "\"" + Parent(dir) + "\": " + P.Why);
    // What was planted is left as it was, and nothing is written through it.
    struct stat St;
    ASSERT_EQ(lstat(Parent(dir).c_str(), &St), 0);
    if (std::string(P.Kind) == "file") {
      EXPECT_EQ(qmtest::ReadFile(Parent(dir)), "theirs");
    }
    if (std::string(P.Kind) == "link") {
      EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
    if (geteuid() == 0) {
      EXPECT_EQ(St.st_uid, std::string(P.Kind) == "file" ? 0u : 65534u);
    }
    const std::string Made = TempFolder;
    FinalizeUtils();
    EXPECT_FALSE(fs::exists(fs::symlink_status(Made)));  // removed at the end as the usual one is
    fs::remove_all(Parent(dir));
  }
}

TEST_F(PlantedTempParent, WithoutARuntimeFolderThePrivateCacheFolderServes) {
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_NO_FATAL_FAILURE(Plant("file", Parent(dir)));
  InitializeUtils(roots);
  const std::string Own = (dir / "cache").string() + "/quillmark";
  EXPECT_EQ(TempFolder.rfind(Own + "/" + std::to_string(getpid()) + "-", 0), 0u) << TempFolder;
  EXPECT_EQ(ModeOf(Own), "700");
  EXPECT_EQ(ModeOf(TempFolder), "700");
}

TEST_F(PlantedTempParent, NoPrivatePlaceLeavesEveryRefusalNamed) {
  // The runtime folder open to all, the cache folder's name taken by a file.
  fs::permissions(dir / "run", fs::perms::all);
  std::ofstream(dir / "cache") << "x";
  ASSERT_NO_FATAL_FAILURE(Plant("file", Parent(dir)));
  InitializeUtils(roots);
  EXPECT_EQ(TempFolder, "");
  EXPECT_EQ(TempFolderRefusal, "\"" + Parent(dir) + "\": it is not a folder; \"" + (dir / "run").string() +
                                   "\": other users may write to it; \"" + (dir / "cache").string() +
                                   "/quillmark\": Not a directory");
}

// The pages of open documents lie in a nameless spool file of the private cache folder; where that
// folder cannot be had they are held in memory, and once the program ends no new page is spooled.
TEST_F(PlantedTempParent, PagesLieInASpoolOfTheCacheFolder) {
  const std::string Bytes(300000, 'p');
  // A page written as the loader writes it; whether its run lies in a spool.
  const auto PageIsSpooled = [&Bytes] {
    const size_t Before = platform::PackedMemorySpooledRuns();
    platform::TPackedWriter Writer;
    platform::TMemoryStream Page;
    Page.WritePacked(Writer);
    Page.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Page.KeepWritten();
    EXPECT_EQ(Page.AsString(), Bytes);
    return platform::PackedMemorySpooledRuns() > Before;
  };
  for (const bool Refused : {false, true}) {
    SCOPED_TRACE(Refused ? "no cache folder" : "cache folder");
    fs::remove_all(dir / "cache");
    if (Refused) std::ofstream(dir / "cache") << "x";
    InitializeUtils(roots);
    EXPECT_EQ(PageIsSpooled(), !Refused);
    if (!Refused) {
      EXPECT_EQ(ModeOf((dir / "cache/quillmark").string()), "700");
      EXPECT_TRUE(fs::is_empty(dir / "cache/quillmark"));
    }
    FinalizeUtils();
    EXPECT_FALSE(PageIsSpooled());
  }
}

TEST_F(UtilsRoots, FinalizeEmptiesWithoutFollowingLinks) {
  InitializeUtils(roots);
  const std::string Folder = TempFolder;
  std::ofstream(Folder + "a.pdf") << "x";
  const auto Outside = dir / "outside.txt";
  std::ofstream(Outside) << "keep";
  fs::create_symlink(Outside, Folder + "link");
  fs::create_directories(dir / "outdir");
  std::ofstream(dir / "outdir/keep") << "k";
  fs::create_directory_symlink(dir / "outdir", Folder + "dirlink");
  FinalizeUtils();
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
  EXPECT_TRUE(fs::exists(Outside));
  EXPECT_TRUE(fs::exists(dir / "outdir/keep"));
}

TEST_F(UtilsRoots, DeleteFileSafe) {
  InitializeUtils(roots);
  const std::string F = TempFolder + "f.pdf", R = TempFolder + "ro.pdf";
  std::ofstream(F) << "x";
  std::ofstream(R) << "x";
  chmod(R.c_str(), 0444);
  EXPECT_TRUE(DeleteFileSafe(F, false));
  EXPECT_FALSE(fs::exists(F));
  EXPECT_TRUE(DeleteFileSafe(TempFolder + "missing.pdf", false));
  EXPECT_FALSE(DeleteFileSafe(R, false));  // left in place: no success
  EXPECT_TRUE(fs::exists(R));
  EXPECT_FALSE(DeleteFileSafe(ObjectsFolder, false));
  chmod(R.c_str(), 0644);

  RunMode = 2;
  std::string Sub;
  NewTempName(Sub);
  ASSERT_EQ(Sub.back(), '/');
  ASSERT_TRUE(fs::is_directory(Sub));
  EXPECT_TRUE(DeleteFileSafe(Sub + "gone.pdf", true));
  EXPECT_FALSE(fs::exists(Sub));
  RunMode = 0;
}
