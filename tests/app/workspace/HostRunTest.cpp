// The program as the editing window of a host: the real main window offscreen, attached to the fake
// host in another process, taking its settings, opening the files it sends as rows and reporting the
// run's documents when it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/shell/host/HostLink.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/HostRun.h"
#include "app/shell/ui/ProgramMain.h"
#include "app/workspace/ToolBar.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/FakeHostProcess.h"

namespace fs = std::filesystem;

namespace {

class HostRunWindow : public qmtest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (const char* Old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = Old;
    fs::create_directories(dir / "run");
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    app::RunMode = 0;
    fs::create_directories(dir / "host");
    std::string Skin = app::kDefaultSkinText;
    Skin.replace(Skin.find("<Caption>Default</Caption>"), 26, "<Caption>HostBlue</Caption>");
    // The tool bar's band and the processing panel's Cancel back in colours of the host's own.
    Skin.replace(Skin.find("<RoundedPanelColor>#EEDDBA"), 26, "<RoundedPanelColor>#1E90FF");
    Skin.replace(Skin.find("<Color>#EEDDBA</Color>\t\t<ColorTo>#F7F0E0"), 22, "<Color>#2E8B57</Color>");
    std::ofstream(dir / "host" / "Blue.skin") << Skin;
  }
  void TearDown() override {
    app::HostLink.reset();
    app::HostIdleLimitMs = 60000;
    MainWindowTest::TearDown();
    if (oldRuntime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
  }
  // A copy of a small corpus PDF in the host's folder, as a host hands its files over.
  std::string HostFile(const std::string& Name) {
    const fs::path Target = dir / "host" / Name;
    qmtest::CopyFixture(qmtest::CorpusDir() / "pdf" / "basic" / "pdfjs-clippath.pdf", Target);
    return Target.string();
  }
  // Start-up as the program makes it, up to the end of the start timer.
  void Start(std::vector<std::string> Params, bool RunTimer = true) {
    Window = app::CreateMainWindow(Params);
    if (!RunTimer) Window->StartTimer.SetEnabled(false);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    if (RunTimer) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->StartTimer.Enabled(); }, qmtest::Patience(30000)));
    }
  }
  // Closes the window with the Validate tool; false when it stayed open.
  bool Validate() {
    Window->ToolClick(nullptr, 7);
    return !Window->isVisible();
  }
  bool HostLogHas(qmtest::FakeHostProcess& Host, const std::string& Line, int Ms = 10000) {
    return QTest::qWaitFor(
        [&] {
          QApplication::processEvents();
          for (const std::string& L : Host.Log())
            if (L == Line) return true;
          return false;
        },
        qmtest::Patience(Ms));
  }
  std::string oldRuntime_;
};

}  // namespace

TEST_F(HostRunWindow, HostDrivenEditingRunEndToEnd) {
  if (!fs::exists(qmtest::CorpusDir() / "pdf" / "basic" / "pdfjs-clippath.pdf"))
    QM_SKIP_CORPUS("pdf/basic/pdfjs-clippath.pdf");
  const std::string A = HostFile("a.pdf"), B = HostFile("b.pdf"), C = HostFile("c.pdf");
  const std::string Created = (dir / "host" / "new.pdf").string();
  std::ofstream(Created) << "made by the program";
  qmtest::FakeHostProcess Host(
      dir.path(),
      {"--answer", "1000=FR", "--answer", "1001=" + (dir / "host/Blue.skin").string(), "--answer", "1003=HostFav",
       "--send", "2:Doc A=" + A, "--send", "2:Doc B=" + B, "--send", "2:" + C, "--busy", "2"});
  ASSERT_TRUE(Host.WaitListening());
  Start({std::to_string(Host.HostPid())});
  EXPECT_EQ(app::RunMode, 2);
  EXPECT_EQ(app::HostStartState, 2);
  EXPECT_EQ(app::CurrentLanguage, "FR");
  ASSERT_TRUE(app::Skin);
  EXPECT_EQ(app::Skin->SkinRoot->Header().Caption(), "HostBlue");
  // The window wears the host's skin.
  EXPECT_EQ(Window->ShProc->Brush.Color, 0x578B2Eu);
  const QImage Tools = Window->Tools->grab().toImage();
  EXPECT_EQ(Tools.pixel(Window->Tools->Picture(0)->x() - 8, Window->Tools->height() / 2), qRgb(0x1E, 0x90, 0xFF));
  EXPECT_NE(app::ObjectsFolder.find("/quillmark/HostFav/Objects/"), std::string::npos) << app::ObjectsFolder;
  EXPECT_TRUE(HostLogHas(Host, "text 1 0"));
  // The files the host sent open as rows of origin 1, in the order sent.
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        QApplication::processEvents();
        return Window->Support->Rows().size() == 3 && !app::AppBusy && !Window->Support->Loading;
      },
      qmtest::Patience(120000)));
  const auto Rows = Window->Support->Rows();
  EXPECT_EQ(Rows[0]->FileName, A);
  EXPECT_EQ(Rows[2]->FileName, C);
  EXPECT_EQ(Rows[0]->FileOrigin, 1);
  EXPECT_EQ(Rows[0]->Strip->Count(), 1);
  EXPECT_EQ(app::HostFileList, (std::vector<std::string>{A + "=Doc A", B + "=Doc B", C + "="}));
  // One document saved for the host, one destroyed, one made by the program, as the rows report them.
  app::HostDocumentList = {"Doc A=" + A};
  app::DestroyedHostList = {"Doc B"};
  app::CreatedDocumentList = {Created};
  ASSERT_TRUE(Validate());
  ASSERT_TRUE(HostLogHas(Host, "request 10"));
  app::EndHostLink();
  ASSERT_TRUE(HostLogHas(Host, "detach"));
  const std::vector<std::string> Expected = {"attach " + std::to_string(getpid()),
                                             "request 1000",
                                             "request 1001",
                                             "request 1003",
                                             "text 1 0",
                                             "text 3 " + Created,
                                             "text 4 Doc A=" + A,
                                             "text 5 Doc B",
                                             "text 6 ",
                                             "request 10",
                                             "request 10",
                                             "request 10",
                                             "detach"};
  std::vector<std::string> Log;
  for (const std::string& L : Host.Log())
    if (L.rfind("sent ", 0) != 0) Log.push_back(L);
  EXPECT_EQ(Log, Expected);
  for (const std::string& F : {A, B, C, Created}) EXPECT_FALSE(fs::exists(F)) << F;
  EXPECT_TRUE(app::HostFileList.empty());
}

TEST_F(HostRunWindow, AHostThatStaysBusyEndsAtTheDeadlineOrAtCancel) {
  for (const bool ByCancel : {false, true}) {
    qmtest::FakeHostProcess Host(dir.path(), {"--busy", "-1"});
    ASSERT_TRUE(Host.WaitListening());
    Start({std::to_string(Host.HostPid())});
    ASSERT_EQ(app::RunMode, 2);
    app::HostIdleLimitMs = ByCancel ? 600000 : 1500;
    if (ByCancel) QTimer::singleShot(1500, Window.get(), [this] { Window->BtCancelClick(); });
    EXPECT_TRUE(Validate());
    // The window asks the host about once a second while it waits: a few questions before the
    // deadline or the cancel, where a wait for the whole ten minutes the cancel case allows would
    // have asked some six hundred.
    EXPECT_TRUE(HostLogHas(Host, "request 10")) << ByCancel;
    const std::vector<std::string> Log = Host.Log();
    EXPECT_LE(std::count(Log.begin(), Log.end(), "request 10"), 10) << ByCancel;
    app::EndHostLink();
    Window.reset();
    app::RunMode = 0;
    app::HostStartState = 0;
  }
}

TEST_F(HostRunWindow, ClosedBeforeStartUpEndedTellsTheHost) {
  qmtest::FakeHostProcess Host(dir.path(), {});
  ASSERT_TRUE(Host.WaitListening());
  Start({std::to_string(Host.HostPid()), "0"}, false);
  EXPECT_EQ(app::HostStartState, 1);
  Window->close();
  app::EndHostLink();
  EXPECT_TRUE(HostLogHas(Host, "text 1 1"));
  EXPECT_TRUE(HostLogHas(Host, "detach"));
}

TEST_F(HostRunWindow, RunKindOneIsAStandaloneRunWithAHost) {
  qmtest::FakeHostProcess Host(dir.path(), {"--answer", "1000=EN"});
  ASSERT_TRUE(Host.WaitListening());
  Start({std::to_string(Host.PublicHandle()), "1"});  // the handle form
  EXPECT_EQ(app::RunMode, 1);
  EXPECT_EQ(app::RunKind, 1);
  EXPECT_TRUE(HostLogHas(Host, "text 1 0"));
  EXPECT_FALSE(Window->Tools->ItemEnabled(0));
  EXPECT_TRUE(Window->FormCloseQuery());
  app::EndHostLink();
  EXPECT_TRUE(HostLogHas(Host, "detach"));
}

TEST_F(HostRunWindow, HostAnswersThatAreNoSettingChangeNothing) {
  const std::string Objects = app::ObjectsFolder, Language = app::CurrentLanguage;
  qmtest::FakeHostProcess Host(dir.path(), {"--answer", "1000=FRA", "--answer",
                                            "1001=" + (dir / "host/none.skin").string(), "--answer", "1003=../x"});
  ASSERT_TRUE(Host.WaitListening());
  const app::TModuleSkin* SkinBefore = app::Skin.get();
  Start({std::to_string(Host.HostPid())});
  EXPECT_EQ(app::RunMode, 2);
  EXPECT_EQ(app::ObjectsFolder, Objects);
  EXPECT_EQ(app::CurrentLanguage, Language);
  EXPECT_EQ(app::Skin.get(), SkinBefore);
  EXPECT_TRUE(Validate());
  app::EndHostLink();
}

TEST_F(HostRunWindow, AFirstParameterThatIsNoNumberRunsStandalone) {
  qmtest::FakeHostProcess Host(dir.path(), {});
  ASSERT_TRUE(Host.WaitListening());
  for (const std::string& First : {std::string("file.pdf"), std::to_string(Host.HostPid()) + "x", std::string("")}) {
    app::StartHostLink({First});
    EXPECT_EQ(app::RunMode, 0) << First;
    EXPECT_EQ(app::HostStartState, 0);
    app::EndHostLink();
  }
  EXPECT_EQ(Host.LogText(), "");
}
