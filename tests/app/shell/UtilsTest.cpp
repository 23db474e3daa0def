#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/LanguageTexts.h"
#include "app/shell/core/Utils.h"
#include "platform/win32/Registry.h"
#include "tests/support/TestSupport.h"

using namespace app;
namespace fs = std::filesystem;
namespace win32 = platform::win32;

namespace {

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

std::string Parent(const qmtest::TempDir& Dir) {
  return (Dir / "temp").string() + "/quillmark-" + std::to_string(geteuid());
}

}  // namespace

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
  for (int i = 0; i < 11; ++i) AddInt(A, 11 - i, Count, Capacity);
  EXPECT_EQ(Capacity, 20);
  EXPECT_EQ(IndexOfInt(A, 5), 6);
  EXPECT_EQ(IndexOfInt(A, 99), -1);
  SortInts(A, 0, Count - 1);
  EXPECT_EQ(A[0], 1);
  EXPECT_EQ(A[10], 11);
}

TEST(DateTimeStamp, TwoInARowDiffer) {
  std::string A, B;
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
  EXPECT_EQ(TempFolder.rfind(Parent(dir) + "/" + std::to_string(getpid()) + "-", 0), 0u) << TempFolder;
  struct stat St;
  ASSERT_EQ(stat(Parent(dir).c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(CurrentLanguage, "EN");
  ASSERT_TRUE(ScratchBitmap && ScratchStream);
  EXPECT_EQ(ScratchBitmap->PixelFormat(), platform::TPixelFormat::pf24bit);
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

TEST_F(UtilsRoots, PlantedLinkParentIsRefused) {
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", Parent(dir));
  InitializeUtils(roots);
  EXPECT_EQ(TempFolder, "");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(UtilsRoots, ForeignOwnedParentIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  fs::create_directories(Parent(dir));
  ASSERT_EQ(chown(Parent(dir).c_str(), 12345, 12345), 0);
  InitializeUtils(roots);
  EXPECT_EQ(TempFolder, "");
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
  win32::SetRegistryFile(win32::HKEY_CURRENT_USER, "/proc/none/registry.ini");
  InitializeUtils(roots);
  EXPECT_FALSE(HasSettingsKey());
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

TEST_F(UtilsRoots, ObjectsFolderTakesOnePlainName) {
  InitializeUtils(roots);
  std::ofstream(ObjectsFolder + "A.Mark.pconfig") << "x";
  const std::string Before = ObjectsFolder;
  for (const char* Bad : {"", ".", "..", "a/b", "../x", "a\\b"}) {
    EXPECT_FALSE(SetObjectsFolder(Bad)) << Bad;
    EXPECT_EQ(ObjectsFolder, Before);
  }
  ASSERT_TRUE(SetObjectsFolder("Host"));
  EXPECT_EQ(ObjectsFolder, (dir / "data").string() + "/quillmark/Host/Objects/");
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
  EXPECT_EQ(CallProgress(7), 7);
  ProgressMethod = [](int32_t V) { return V * 2; };
  EXPECT_EQ(CallProgress(7), 14);
}
