/*
 * Checks the helpers and process-wide globals of the shell: page ranges, integer lists, time
 * stamps, folders, the temp folder, settings and file deletion. The fixtures build a private
 * folder tree and point the registry at files inside it; a test then calls InitializeUtils, which
 * fills globals such as TempFolder and ObjectsFolder, and TearDown calls FinalizeUtils. Whatever a
 * test wants InitializeUtils to see, be it roots, environment, registry file or planted folders,
 * must be in place before that call. The globals outlive a single test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/shell/core/Utils.h"
#include "app/shell/texts/LanguageTexts.h"
#include "platform/win32/PrivateFolder.h"
#include "platform/win32/Registry.h"
#include "tests/support/TestSupport.h"

using namespace app;
namespace fs = std::filesystem;
namespace win32 = platform::win32;

namespace {

// Every root of the globals in a fresh folder; the registry files there too.
class UtilsRoots : public ::testing::Test {
 protected:
  // Leaves InitializeUtils to the tests, so that each can first change the roots, the environment
  // or the files on disk. The single language file supplies the "Untitled" expected later as
  // DefaultDocumentName.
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
  // Some tests have already called FinalizeUtils themselves, so a second call in a row must do no
  // harm.
  void TearDown() override {
    FinalizeUtils();
    win32::SetRegistryFile(win32::HKEY_CURRENT_USER, "");
    win32::SetRegistryFile(win32::HKEY_LOCAL_MACHINE, "");
  }
  qmtest::TempDir dir;
  TUtilsRoots roots;
};

// Rebuilds the name of the per-user folder that holds the run folders, for example
// ".../temp/quillmark-1000" for user id 1000. It must stay in step with the name InitializeUtils
// forms.
std::string Parent(const qmtest::TempDir& Dir) {
  return (Dir / "temp").string() + "/quillmark-" + std::to_string(geteuid());
}

}  // namespace

// Count is the number of pages in the document. An open end runs to the last page, so "9-" of 12
// gives 9 to 12, and an end past it is cut, so "2-99" of 10 stops at 10. A start of 0, a missing
// start or a reversed range yields nothing instead of being repaired. The result is sorted and
// free of duplicates: "3,3,2" gives 2, 3. Blanks are ignored and unreadable or empty parts
// skipped.
TEST(PageRangeToList, Cases) {
  struct {
    const char* Text;
    int32_t Count;
    std::vector<int32_t> Pages;
  } const Cases[] = {
      {"1,3-5,7,9-", 12, {1, 3, 4, 5, 7, 9, 10, 11, 12}},
      {"5-3", 12, {}},
      {"0-2", 12, {}},
      {"2-99", 10, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"3,3,2", 10, {2, 3}},
      {"-4", 10, {}},
      {" 1 , 2 - 3 ,x, ,", 5, {1, 2, 3}},
      {"1-1000000", 1000000, {}},
  };
  for (const auto& C : Cases) {
    std::vector<int32_t> Pages;
    PageRangeToList(C.Text, C.Count, Pages);
    // This page count marks the large case, whose Pages entry is left empty; only the size is
    // compared.
    if (C.Count == 1000000) {
      EXPECT_EQ(Pages.size(), 1000000u);  // linear, not quadratic
      continue;
    }
    EXPECT_EQ(Pages, C.Pages) << C.Text;
  }
}

TEST(SmallRoutines, NumbersAndArrays) {
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  EXPECT_DOUBLE_EQ(ScaleToPage(100), 24.0);
  std::vector<int32_t> A;
  int32_t Count = 0, Capacity = 0;
  // Stores 11 down to 1, so the value 5 lands at index 6. AddInt keeps Count and Capacity up to
  // date through its reference parameters.
  for (int i = 0; i < 11; ++i) AddInt(A, 11 - i, Count, Capacity);
  EXPECT_EQ(Capacity, 20);
  EXPECT_EQ(IndexOfInt(A, 5), 6);
  EXPECT_EQ(IndexOfInt(A, 99), -1);
  // The last argument is an inclusive index: the 1 stored at index 10 has to reach index 0.
  SortInts(A, 0, Count - 1);
  EXPECT_EQ(A[0], 1);
  EXPECT_EQ(A[10], 11);
}

TEST(DateTimeStamp, TwoInARowDiffer) {
  std::string A, B;
  // The calls follow each other at once, so the stamp must differ even when the clock has hardly
  // moved.
  DateTimeStamp(A);
  DateTimeStamp(B);
  EXPECT_EQ(A.size(), 18u);
  EXPECT_EQ(A[8], '-');
  EXPECT_NE(A, B);
}

TEST_F(UtilsRoots, FoldersFollowTheRoots) {
  InitializeUtils(roots);
  const std::string Bin = (dir / "bin").string() + "/";
  EXPECT_EQ(ProgramFolder, Bin);
  EXPECT_EQ(ImagesFolder, Bin + "../share/quillmark/Images/");
  EXPECT_EQ(CommonFolder, (dir / "data").string() + "/quillmark/Common/");
  EXPECT_EQ(ObjectsFolder, (dir / "data").string() + "/quillmark/Objects/");
  EXPECT_TRUE(fs::is_directory(ObjectsFolder));
  EXPECT_EQ(DefaultDocumentName, "Untitled");
  EXPECT_EQ(GDIObjectLimit, 9500);
  ASSERT_FALSE(TempFolder.empty());
  // Searching with rfind from position 0 is a prefix test; the part after the process id changes
  // from run to run.
  EXPECT_EQ(TempFolder.rfind(Parent(dir) + "/" + std::to_string(getpid()) + "-", 0), 0u) << TempFolder;
  struct stat St;
  ASSERT_EQ(stat(Parent(dir).c_str(), &St), 0);
  // The temp base may be shared, so the per-user folder must admit its owner alone.
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(CurrentLanguage, "EN");
  ASSERT_TRUE(ScratchBitmap && ScratchStream);
  EXPECT_EQ(ScratchBitmap->PixelFormat(), platform::TPixelFormat::pf24bit);
}

// A run killed with its work files (a row save's "~Coll_Temp.pdf") leaves its temp folder: the next
// start removes it, and keeps the folder of a run still going.
TEST_F(UtilsRoots, AKilledRunsTempFolderGoesAtTheNextStart) {
  // Yields the id of a process that has just ended. _exit keeps the child from running the test
  // program's exit handlers, and the wait reaps it, because an unreaped child still counts as an
  // existing process.
  const pid_t Child = ::fork();
  if (Child == 0) ::_exit(0);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  // Takes the parent before the run folders are made; create_directories would otherwise create it
  // with whatever mode the umask leaves.
  ASSERT_TRUE(win32::TakePrivateFolder(Parent(dir)));
  const fs::path Killed = fs::path(Parent(dir)) / (std::to_string(Child) + "-k1ll3d");
  // The parent process of the test is sure to be alive, so a folder under its id stands for a run
  // still going.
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
  // With an empty TempBase the variables decide: "temp" holds only blanks and is passed over, so
  // "tmp" is used.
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
    // Saves the values before they are overwritten. A variable that was not set gets no entry,
    // which tells TearDown to unset it again.
    for (const char* Name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
      if (const char* V = getenv(Name)) saved[Name] = V;
    fs::create_directories(dir / "run");
    // Must be closed to others, since a runtime folder that other users may write to is refused as
    // a fallback.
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
    // The exact wording expected in TempFolderRefusal after the quoted path.
    const char* Why;
  };
  static std::vector<TPlant> Plants() {
    std::vector<TPlant> Out = {{"file", "it is not a folder"}, {"link", "it is a link"}};
    // Giving a folder away needs root, so this kind is left out for other users. The uid in the
    // text matches the chown in Plant.
    if (geteuid() == 0) Out.push_back({"foreign folder", "it belongs to another user (uid 65534)"});
    return Out;
  }
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void Plant(const std::string& Kind, const std::string& Path) {
    if (Kind == "file") {
      std::ofstream(Path) << "theirs";
    } else if (Kind == "link") {
      fs::create_directories(dir / "elsewhere");
      fs::create_directory_symlink(dir / "elsewhere", Path);
      if (geteuid() == 0) {
        // lchown changes the link itself; chown would follow it and give away "elsewhere".
        ASSERT_EQ(lchown(Path.c_str(), 65534, 65534), 0);
      }
    } else {
      fs::create_directories(Path);
      // Open to everyone as well, yet the expected refusal names the owner, so ownership has to be
      // reported ahead of the mode.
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
  // Octal without a leading zero, so mode 0700 reads "700".
  snprintf(Text, sizeof Text, "%o", unsigned(St.st_mode & 0777));
  return Text;
}

TEST_F(PlantedTempParent, AnotherUsersNameFallsBackToTheRuntimeFolder) {
  for (const TPlant& P : Plants()) {
    SCOPED_TRACE(P.Kind);
    ASSERT_NO_FATAL_FAILURE(Plant(P.Kind, Parent(dir)));
    InitializeUtils(roots);
    // In the runtime folder the run folder lies directly under "quillmark-<pid>-", with no
    // per-user parent between.
    const std::string Runtime = (dir / "run").string() + "/quillmark-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(TempFolder.rfind(Runtime, 0), 0u) << TempFolder;
    EXPECT_EQ(TempFolder.size(), Runtime.size() + 7);  // six random characters and the slash
    EXPECT_EQ(ModeOf(TempFolder), "700");
    // The refusal is recorded even though a fallback was found.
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
      // Plant never gives the plain file away, so it still belongs to root; the link and the
      // folder belong to 65534.
      EXPECT_EQ(St.st_uid, std::string(P.Kind) == "file" ? 0u : 65534u);
    }
    const std::string Made = TempFolder;
    FinalizeUtils();
    EXPECT_FALSE(fs::exists(fs::symlink_status(Made)));  // removed at the end as the usual one is
    // Frees the name for the next kind, as creating the link would fail on an existing file.
    fs::remove_all(Parent(dir));
  }
}

TEST_F(PlantedTempParent, WithoutARuntimeFolderThePrivateCacheFolderServes) {
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_NO_FATAL_FAILURE(Plant("file", Parent(dir)));
  InitializeUtils(roots);
  // The cache folder is the third choice, after the temp base and the runtime folder. SetUp only
  // names it, so it has to be created on the way.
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
  // Refusals are joined by "; " in the order the places were tried. The last one is the system's
  // own error text, because "quillmark" cannot be made beneath a plain file.
  EXPECT_EQ(TempFolderRefusal, "\"" + Parent(dir) + "\": it is not a folder; \"" + (dir / "run").string() +
                                   "\": other users may write to it; \"" + (dir / "cache").string() +
                                   "/quillmark\": Not a directory");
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
  // Deleting through this link would take outdir/keep with it; only the link may go.
  fs::create_directory_symlink(dir / "outdir", Folder + "dirlink");
  FinalizeUtils();
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
  EXPECT_TRUE(fs::exists(Outside));
  EXPECT_TRUE(fs::exists(dir / "outdir/keep"));
}

TEST_F(UtilsRoots, SettingsRoundTripAndSilentDefaults) {
  InitializeUtils(roots);
  ASSERT_TRUE(HasSettingsKey());
  std::string V;
  ReadSetting("FR", V);
  EXPECT_EQ(V, "FR");  // never written: the default stands
  WriteSetting("");
  ReadSetting("FR", V);
  EXPECT_EQ(V, "");  // written empty: what was written
  WriteSetting("DE");
  ReadSetting("FR", V);
  EXPECT_EQ(V, "DE");
  FinalizeUtils();
  // No folder can be created under /proc, not even by root, so the settings key cannot be opened.
  win32::SetRegistryFile(win32::HKEY_CURRENT_USER, "/proc/none/registry.ini");
  InitializeUtils(roots);
  EXPECT_FALSE(HasSettingsKey());
  // V still holds "DE" here, so "FR" proves that the default is written into it.
  ReadSetting("FR", V);
  EXPECT_EQ(V, "FR");
  WriteSetting("IT");  // nothing happens, nothing raised
}

TEST_F(UtilsRoots, DeleteFileSafe) {
  InitializeUtils(roots);
  const std::string F = TempFolder + "f.pdf", R = TempFolder + "ro.pdf";
  std::ofstream(F) << "x";
  std::ofstream(R) << "x";
  chmod(R.c_str(), 0444);
  EXPECT_TRUE(DeleteFileSafe(F, false));
  EXPECT_FALSE(fs::exists(F));
  // A file that is already absent counts as deleted.
  EXPECT_TRUE(DeleteFileSafe(TempFolder + "missing.pdf", false));
  // POSIX unlink looks at the folder's permissions and would remove a read-only file, so
  // DeleteFileSafe has to respect the file's own mode.
  EXPECT_FALSE(DeleteFileSafe(R, false));  // left in place: no success
  EXPECT_TRUE(fs::exists(R));
  EXPECT_FALSE(DeleteFileSafe(ObjectsFolder, false));
  chmod(R.c_str(), 0644);

  // In this mode NewTempName makes a folder and returns its path with a closing slash. Passing
  // true to DeleteFileSafe removes that folder too, even when the named file was never there.
  RunMode = 2;
  std::string Sub;
  NewTempName(Sub);
  ASSERT_EQ(Sub.back(), '/');
  ASSERT_TRUE(fs::is_directory(Sub));
  EXPECT_TRUE(DeleteFileSafe(Sub + "gone.pdf", true));
  EXPECT_FALSE(fs::exists(Sub));
  RunMode = 0;
}

TEST_F(UtilsRoots, ObjectsFolderTakesOnePlainName) {
  InitializeUtils(roots);
  std::ofstream(ObjectsFolder + "A.Mark.pconfig") << "x";
  const std::string Before = ObjectsFolder;
  // The name becomes one path component, so empty, dot and separator forms are refused, and a
  // refusal leaves ObjectsFolder unchanged.
  for (const char* Bad : {"", ".", "..", "a/b", "../x", "a\\b"}) {
    EXPECT_FALSE(SetObjectsFolder(Bad)) << Bad;
    EXPECT_EQ(ObjectsFolder, Before);
  }
  ASSERT_TRUE(SetObjectsFolder("Host"));
  EXPECT_EQ(ObjectsFolder, (dir / "data").string() + "/quillmark/Host/Objects/");
  // Files already in the old objects folder move along to the new one.
  EXPECT_TRUE(fs::exists(ObjectsFolder + "A.Mark.pconfig"));
  EXPECT_FALSE(fs::exists(Before + "A.Mark.pconfig"));
}

TEST_F(UtilsRoots, HostDrivenAndProgress) {
  InitializeUtils(roots);
  EXPECT_FALSE(IsHostDriven());
  RunKind = 1;
  HostStartState = 1;
  EXPECT_TRUE(IsHostDriven());
  RunKind = 0;
  // Without a ProgressMethod the argument comes straight back; with one, its return value does, so
  // 7 becomes 14.
  EXPECT_EQ(CallProgress(7), 7);
  ProgressMethod = [](int32_t V) { return V * 2; };
  EXPECT_EQ(CallProgress(7), 14);
}

TEST_F(UtilsRoots, SettingsInUtf16WithoutAMarkKeepTheirLanguage) {
  const std::string Text = "[Software\\QuillmarkDesk\\5.5]\r\nLanguage=FR\r\n";
  std::string Wide;
  // Adds a zero byte after each character, which is little-endian UTF-16 for ASCII text; no byte
  // order mark is put in front.
  for (char C : Text) Wide += std::string{C, '\0'};
  const auto File = dir / "config/quillmark/registry.ini";
  fs::create_directories(File.parent_path());
  std::ofstream(File, std::ios::binary) << Wide;
  InitializeUtils(roots);
  std::string V;
  // The default differs from the stored value, so "FR" can only come from the file.
  ReadSetting("EN", V);
  EXPECT_EQ(V, "FR");
  WriteSetting(V);  // written back as the store writes, the value kept
  EXPECT_EQ(qmtest::ReadFile(File), "[Software\\QuillmarkDesk\\5.5]\nLanguage=FR\n");
  EXPECT_FALSE(fs::exists(File.string() + ".unreadable"));
  EXPECT_EQ(win32::TakeRegistryNotice(), "");
}
