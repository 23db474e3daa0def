// The program's own files as another user or a damaged disk may leave them: a temp folder name
// taken in the shared temp folder, settings that do not read, a huge document that is no PDF. The
// window starts and says what it must, once.
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/workspace/PrivateMessages.h"
#include "app/workspace/rows/Component.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

// The fixture's start, with the temp parent and the settings file prepared before the globals are
// set up; the session's runtime folder is one of the test's own.
class ProgramFilesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    if (const char* Runtime = getenv("XDG_RUNTIME_DIR")) savedRuntime = Runtime;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    fs::create_directories(dir / "temp");
    Prepare();
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    if (savedRuntime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }
  virtual void Prepare() {}
  std::string TempParent() const { return (dir / "temp").string() + "/quillmark-" + std::to_string(geteuid()); }
  std::string savedRuntime;
};

// Another user made the temp parent first: as root a folder given to "nobody", otherwise a file.
class TakenTempParent : public ProgramFilesTest {
  void Prepare() override {
    if (geteuid() == 0) {
      fs::create_directories(TempParent());
      fs::permissions(TempParent(), fs::perms::all);
      ASSERT_EQ(chown(TempParent().c_str(), 65534, 65534), 0);
    } else {
      WriteFile(TempParent(), "theirs");
    }
  }
};

const std::string kGarbage = std::string("\x01\x7F\xFE garbage \0\0", 14) + "Language=FR";

class GarbledSettings : public ProgramFilesTest {
  void Prepare() override { WriteFile((dir / "registry.ini").string(), kGarbage); }
};

// A folder where the settings file belongs.
class SettingsFolder : public ProgramFilesTest {
  void Prepare() override {
    fs::create_directories(dir / "registry.ini");
    WriteFile(dir / "registry.ini" / "mine.txt", "kept");
  }
};

}  // namespace

TEST_F(TakenTempParent, TheWindowStartsWithAPrivateFolderOfItsOwn) {
  Open({});
  EXPECT_TRUE(Messages.empty()) << Messages[0];
  EXPECT_EQ(app::TempFolder.rfind((dir / "run").string() + "/quillmark-", 0), 0u) << app::TempFolder;
  EXPECT_TRUE(fs::is_directory(app::TempFolder));
  // A new document is made in it and its row appears, as in any start.
  const fs::path Real = CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!fs::exists(Real)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string Sample = (dir / "one.pdf").string();
  qmtest::CopyFixture(Real, Sample);
  platform::win32::PostMessageText(Window->Support->Handle(), app::WM_KQ_FILELIST,
                                   app::CheckValueOf(app::WM_KQ_FILELIST), Sample + "\r\n");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->Support->Rows().empty(); }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty());
  if (geteuid() == 0) {  // nothing written into theirs
    EXPECT_TRUE(fs::is_empty(TempParent()));
  }
}

TEST_F(GarbledSettings, UnreadableSettingsAreKeptAsideAndSaidOnce) {
  Open({});
  ASSERT_TRUE(WaitIdle());
  const std::string File = (dir / "registry.ini").string();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("The settings file could not be read (it holds bytes that are not text", 0), 0u)
      << Messages[0];
  EXPECT_NE(Messages[0].find("\"" + File + ".unreadable\""), std::string::npos) << Messages[0];
  EXPECT_EQ(ReadFile(File + ".unreadable"), kGarbage);
  EXPECT_EQ(ReadFile(File), "[Software\\QuillmarkDesk\\5.5]\n");  // the fresh file the start made
  app::WriteSetting("DE");
  std::string Language;
  app::ReadSetting("XX", Language);
  EXPECT_EQ(Language, "DE");
}

TEST_F(SettingsFolder, AFolderForSettingsIsLeftAsItIsAndTheUserToldSettingsAreNotSaved) {
  Open({});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Messages, std::vector<std::string>{"The settings file could not be read (it is a folder) nor kept aside: "
                                               "it is left as it is, and settings are not saved."});
  app::WriteSetting("DE");
  std::string Language;
  app::ReadSetting("XX", Language);
  EXPECT_EQ(Language, "XX");
  const fs::path Folder = dir / "registry.ini";
  EXPECT_TRUE(fs::is_directory(Folder));
  EXPECT_EQ(ReadFile((Folder / "mine.txt").string()), "kept");
  EXPECT_FALSE(fs::exists(Folder.string() + ".unreadable"));
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(ProgramFilesTest, AGigabyteOfZerosNamedPdfGivesTheMessageUnread) {
  const std::string File = (dir / "zeros.pdf").string();
  WriteFile(File, "");
  fs::resize_file(File, uintmax_t(1) << 30);
  Open({File});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Can not process document (OnDropLoad pdf).\r\n" + File + "\r\n\"" + File +
                             "\" is not a PDF file: no PDF header in its first 1024 bytes");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window->Support->Rows().empty());
}

}  // namespace qmtest
