/*
 * Starts the utilities and then the engine as a host-driven run, and checks which private temp
 * folder the program ends up with. InitializeUtils first makes a folder under the per-user
 * standalone parent; InitEngine, seeing RunMode 2, moves to one under the host's Temp folder if
 * that is private. If it is not, the standalone folder stays in use and the refusal is recorded;
 * with no usable place at all, InitEngine throws. The tests share the global TempFolder,
 * TempFolderRefusal and RunMode, so each start is paired with a release of the engine before the
 * utilities.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/engine/GDIPlusHook.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The engine started in a host-driven editing run over folders of a test's own.
class HostRunTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Roots.ProgramFolder = (dir / "bin").string();
    Roots.TempBase = (dir / "tmp").string();
    Roots.LocalAppData = (dir / "data").string();
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "data/Quillmark");
    InitializeGDIPlusModule();
  }
  void TearDown() override {
    ReleaseEngine();
    FinalizeGDIPlusModule();
    FinalizeUtils();
  }
  // Starts the utilities and the engine as a host run does.
  void Start() {
    InitializeUtils(Roots);
    // Set between the two calls on purpose: InitializeUtils has already made the standalone folder
    // by now, and only InitEngine acts on the host mode.
    RunMode = 2;
    InitEngine(nullptr);
  }
  std::string Standalone() const { return (dir / "tmp").string() + "/quillmark-" + std::to_string(geteuid()); }
  std::string HostTemp() const { return (dir / "data/Quillmark/Temp").string(); }

  qmtest::TempDir dir;
  TUtilsRoots Roots;
};

unsigned ModeBits(const std::string& Path) {
  struct stat St;
  // A missing path gives 01000, a value the 0777 mask can never produce, so it cannot pass for a
  // real mode. lstat reports on a link itself, not its target.
  return lstat(Path.c_str(), &St) == 0 ? unsigned(St.st_mode & 0777) : 01000;
}

TEST_F(HostRunTempFolder, OneUnpredictablePrivateFolderMadeAndRemoved) {
  // A link planted at the name the folder once had.
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(HostTemp());
  fs::permissions(HostTemp(), fs::perms::all);
  fs::create_directory_symlink(dir / "elsewhere", HostTemp() + "/" + std::to_string(getpid()));
  ASSERT_NO_THROW(Start());
  const std::string Prefix = HostTemp() + "/" + std::to_string(getpid()) + "-";
  ASSERT_EQ(TempFolder.rfind(Prefix, 0), 0u) << TempFolder;
  EXPECT_EQ(TempFolder.size(), Prefix.size() + 7);
  EXPECT_EQ(ModeBits(TempFolder), 0700u);
  EXPECT_EQ(ModeBits(HostTemp()), 0700u);  // closed to others before use
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // The standalone folder made before the run knew it was a host's is gone already: one folder.
  EXPECT_TRUE(fs::is_empty(Standalone()));
  // Copied before FinalizeUtils, so the check afterwards does not depend on what the global holds
  // by then.
  const std::string Made = TempFolder;
  std::ofstream(Made + "page.pdf") << "x";
  FinalizeUtils();
  EXPECT_FALSE(fs::exists(fs::symlink_status(Made)));
  EXPECT_TRUE(fs::is_empty(Standalone()));
}

TEST_F(HostRunTempFolder, AFolderThatIsNotOursKeepsTheStandaloneOne) {
  struct TCase {
    const char* Kind;
    const char* Why;
  };
  std::vector<TCase> Cases = {{"link", "it is a link"}, {"file", "it is not a folder"}};
  // Giving a folder to another user needs root, so this case is added only then.
  if (geteuid() == 0) Cases.push_back({"foreign", "it belongs to another user (uid 65534)"});
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Kind);
    // Clears what the previous case planted; for a link this removes the link and leaves its
    // target.
    fs::remove_all(HostTemp());
    if (std::string(C.Kind) == "link") {
      fs::create_directories(dir / "elsewhere");
      fs::create_directory_symlink(dir / "elsewhere", HostTemp());
    } else if (std::string(C.Kind) == "file") {
      std::ofstream(HostTemp()) << "x";
    } else {
      fs::create_directories(HostTemp());
      ASSERT_EQ(chown(HostTemp().c_str(), 65534, 65534), 0);
    }
    ASSERT_NO_THROW(Start());
    EXPECT_EQ(TempFolder.rfind(Standalone() + "/", 0), 0u) << TempFolder;
    // Only the host's folder is named, because the standalone parent was accepted without a
    // refusal.
    EXPECT_EQ(TempFolderRefusal, "\"" + HostTemp() + "\": " + C.Why);
    if (std::string(C.Kind) == "link") {
      EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
    ReleaseEngine();
    FinalizeUtils();
  }
}

TEST_F(HostRunTempFolder, NoPrivatePlaceStopsTheStartNamingEachRefusal) {
  const char* Runtime = getenv("XDG_RUNTIME_DIR");
  // The text is copied because later environment changes may invalidate the pointer, which is
  // afterwards only tested for null.
  const std::string SavedRuntime = Runtime ? Runtime : "";
  unsetenv("XDG_RUNTIME_DIR");
  const char* Cache = getenv("XDG_CACHE_HOME");
  const std::string SavedCache = Cache ? Cache : "";
  std::ofstream(dir / "cache") << "x";
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  std::ofstream(Standalone()) << "theirs";
  std::ofstream(HostTemp()) << "theirs";
  // This call does not throw although every place it tries is refused; the failure surfaces in
  // InitEngine, once the host's folder is refused too.
  InitializeUtils(Roots);
  RunMode = 2;
  try {
    InitEngine(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& E) {
    // Refusals appear in the order tried: standalone parent, cache folder, host folder. The unset
    // runtime folder adds no entry.
    EXPECT_EQ(std::string(E.what()), "Error setting temporary folder to: \"" + Standalone() +
                                         "\": it is not a folder; \"" + (dir / "cache").string() +
                                         "/quillmark\": Not a directory; \"" + HostTemp() + "\": it is not a folder");
  }
  EXPECT_FALSE(AppBusy);
  if (Runtime) setenv("XDG_RUNTIME_DIR", SavedRuntime.c_str(), 1);
  if (Cache)
    setenv("XDG_CACHE_HOME", SavedCache.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace app
