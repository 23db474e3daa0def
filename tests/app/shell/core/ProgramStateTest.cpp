// The program's globals: folders that follow their roots, the settings key, the Objects folder's
// name, the run mode and the progress method.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "tests/app/shell/core/ProgramStateFixture.h"

using namespace app;
using namespace program_state_test;
namespace fs = std::filesystem;
namespace win32 = platform::win32;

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
  // Searching back from position 0 can match only at the start, so this is a prefix test; after
  // the process id and dash the name goes on with a part the test cannot predict.
  EXPECT_EQ(TempFolder.rfind(Parent(dir) + "/" + std::to_string(getpid()) + "-", 0), 0u) << TempFolder;
  struct stat St;
  ASSERT_EQ(stat(Parent(dir).c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(CurrentLanguage, "EN");
  ASSERT_TRUE(ScratchBitmap && ScratchStream);
  EXPECT_EQ(ScratchBitmap->PixelFormat(), platform::TPixelFormat::pf24bit);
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
  // The utilities are closed first so that the next InitializeUtils opens the settings afresh, now
  // from a path under /proc where no folder can be created, even by root.
  FinalizeUtils();
  win32::SetRegistryFile(win32::HKEY_CURRENT_USER, "/proc/none/registry.ini");
  InitializeUtils(roots);
  EXPECT_FALSE(HasSettingsKey());
  // V still holds "DE" here, so getting "FR" proves that the default is assigned, not that V was
  // left alone.
  ReadSetting("FR", V);
  EXPECT_EQ(V, "FR");
  WriteSetting("IT");  // nothing happens, nothing raised
}

TEST_F(UtilsRoots, ObjectsFolderTakesOnePlainName) {
  InitializeUtils(roots);
  std::ofstream(ObjectsFolder + "A.Mark.pconfig") << "x";
  const std::string Before = ObjectsFolder;
  // Neither kind of slash, no dot name and no empty name may pass, and a refusal must leave
  // ObjectsFolder at its old value.
  for (const char* Bad : {"", ".", "..", "a/b", "../x", "a\\b"}) {
    EXPECT_FALSE(SetObjectsFolder(Bad)) << Bad;
    EXPECT_EQ(ObjectsFolder, Before);
  }
  ASSERT_TRUE(SetObjectsFolder("Host"));
  EXPECT_EQ(ObjectsFolder, (dir / "data").string() + "/quillmark/Host/Objects/");
  EXPECT_TRUE(fs::exists(ObjectsFolder + "A.Mark.pconfig"));
  // The marker file is gone from the old place: the contents are moved to the new folder, not
  // copied.
  EXPECT_FALSE(fs::exists(Before + "A.Mark.pconfig"));
}

TEST_F(UtilsRoots, HostDrivenAndProgress) {
  InitializeUtils(roots);
  EXPECT_FALSE(IsHostDriven());
  RunKind = 1;
  HostStartState = 1;
  EXPECT_TRUE(IsHostDriven());
  RunKind = 0;
  // Until a method is set, CallProgress hands its argument back, 7 for 7; the doubling method
  // below turns the same 7 into 14.
  EXPECT_EQ(CallProgress(7), 7);
  ProgressMethod = [](int32_t V) { return V * 2; };
  EXPECT_EQ(CallProgress(7), 14);
}

TEST_F(UtilsRoots, SettingsInUtf16WithoutAMarkKeepTheirLanguage) {
  const std::string Text = "[Software\\QuillmarkDesk\\5.5]\r\nLanguage=FR\r\n";
  std::string Wide;
  // A zero byte follows each character, which makes little-endian UTF-16: "L" becomes 4C 00. The
  // braces build a two-character string, so the zero is kept as data.
  for (char C : Text) Wide += std::string{C, '\0'};
  const auto File = dir / "config/quillmark/registry.ini";
  fs::create_directories(File.parent_path());
  std::ofstream(File, std::ios::binary) << Wide;
  InitializeUtils(roots);
  std::string V;
  ReadSetting("EN", V);
  EXPECT_EQ(V, "FR");
  WriteSetting(V);  // written back as the store writes, the value kept
  // After the write the file holds single bytes and bare line feeds, with no zero bytes or
  // carriage returns left.
  EXPECT_EQ(qmtest::ReadFile(File), "[Software\\QuillmarkDesk\\5.5]\nLanguage=FR\n");
  EXPECT_FALSE(fs::exists(File.string() + ".unreadable"));
  EXPECT_EQ(win32::TakeRegistryNotice(), win32::TRegistryNotice());
}
