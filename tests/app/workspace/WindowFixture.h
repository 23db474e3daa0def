// The real main window in an offscreen session: the program's globals set up over a temporary
// folder and the build's data folder, the window made with a command line and shown.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/MainForm.h"
#include "app/shell/ui/MessageBox.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/ToolBar.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "platform/win32/messages/Messages.h"
#include "platform/win32/registry/Registry.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace paths {
extern const char* const kAppDataDir;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "temp");
    platform::win32::SetRegistryFile(platform::win32::HKEY_CURRENT_USER, (dir / "registry.ini").string());
    app::TUtilsRoots Roots;
    Roots.ProgramFolder = (dir / "bin").string();
    Roots.DataFolder = std::string(paths::kAppDataDir) + "/";
    Roots.LocalAppData = (dir / "data").string();
    Roots.TempBase = (dir / "temp").string();
    app::InitializeUtils(Roots);
    app::RunMode = 1;
    // Error boxes are answered at once; their texts are kept.
    app::MsgBoxShownHook = [this](app::TKQMsgBox& Box) {
      Messages.push_back(Box.lblMessage->Caption);
      QTimer::singleShot(0, &Box, [this, &Box] { Box.SetModalResult(Answer); });
    };
  }
  void TearDown() override {
    Window.reset();
    app::ReleaseResources();
    app::MsgBoxShownHook = nullptr;
    app::FinalizeUtils();
    platform::win32::SetRegistryFile(platform::win32::HKEY_CURRENT_USER, "");
  }

  // Opens the window with these parameters and waits until its start timer has run.
  void Open(std::vector<std::string> Params) {
    Window = std::make_unique<app::TMainFrm>(std::move(Params));
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Tools->ItemEnabled(0); }, qmtest::Patience(30000)));
  }

  // Opens N copies of a corpus file as rows and waits until they are loaded and the window is
  // active; false when the corpus lacks the file (a failure is recorded when the rows do not come).
  bool OpenCopies(const std::string& Corpus, int N) {
    const std::filesystem::path Source = CorpusDir() / Corpus;
    if (!std::filesystem::exists(Source)) return false;
    std::vector<std::string> Files;
    for (int i = 0; i < N; ++i) {
      Files.push_back((dir / ("copy" + std::to_string(i) + ".pdf")).string());
      qmtest::CopyFixture(Source, Files.back());
    }
    OpenFiles(Files);
    return true;
  }
  // Opens these files as rows and waits until they are loaded and the window is active.
  void OpenFiles(const std::vector<std::string>& Files) {
    Open(Files);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Window->Support->Rows().size() == Files.size(); }, qmtest::Patience(60000)));
    EXPECT_TRUE(WaitIdle());
    Window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }

  // Chooses the language Code in the help button's menu, as a user does.
  void ChooseLanguage(const char* Code) {
    QAction* Item = Window->MenuItemLngs->findChild<QAction*>(QString("MenuItem") + Code);
    ASSERT_NE(Item, nullptr) << Code;
    Item->trigger();
    EXPECT_EQ(app::CurrentLanguage, Code);
  }

  // Waits while the workspace is busy and the posted file lists are pending.
  bool WaitIdle(int Ms = 600000) {
    return QTest::qWaitFor(
        [this] {
          QApplication::processEvents();
          return !app::AppBusy && !Window->Support->Loading;
        },
        qmtest::Patience(Ms));
  }

  // Posts File to the open window as the open dialog does, waits until it gives a row or a message
  // and the window is idle, and gives the rows then.
  std::vector<app::TKQLiner*> LoadPosted(const std::string& File) {
    platform::win32::PostMessageText(Window->Support->Handle(), app::WM_KQ_FILELIST,
                                     app::CheckValueOf(app::WM_KQ_FILELIST), File + "\r\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          QApplication::processEvents();
          return !Messages.empty() || !Window->Support->Rows().empty();
        },
        qmtest::Patience(60000)));
    EXPECT_TRUE(WaitIdle());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Window->Support->Rows();
  }

  // What the last file dialog answered by AnswerNextFileDialog saw.
  struct TDialogAnswer {
    int32_t Dialogs = 0;
    std::vector<std::string> Questions;  // the texts of Qt's questions over it, in order
    bool LeftOpen = false;               // still open after its name was confirmed (a No, a refusal)
    bool Pressable = false;              // its Open or Save could be clicked once the name was typed
  };
  // Answers the next file dialog as a user does: in Folder (bytes), with the filter at Filter (from 0),
  // Typed put in its name box (left as the dialog offers it without Typed) and Return pressed; every
  // question Qt asks over it is answered Reply. A dialog still open after that is cancelled. The
  // dialog runs inside the call that opens it: it is answered from the event loop.
  void AnswerNextFileDialog(const std::string& Folder, const std::optional<std::string>& Typed, int32_t Filter,
                            QMessageBox::StandardButton Reply = QMessageBox::No) {
    Answered = {};
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this, Timer, Folder, Typed, Filter, Reply] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      ++Answered.Dialogs;
      Dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(Folder)));
      if (Filter < Dialog->nameFilters().size()) Dialog->selectNameFilter(Dialog->nameFilters().at(Filter));
      auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!Edit) {
        ADD_FAILURE() << "no name box";
        Dialog->reject();
        return;
      }
      // Typed whole, not by selectFile: it leaves a name box that has the keys alone.
      if (Typed) Edit->setText(QString::fromStdString(*Typed));
      QTimer Questions;
      Questions.setInterval(20);
      QObject::connect(&Questions, &QTimer::timeout, [this, Reply] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        Answered.Questions.push_back(Box->text().toStdString());
        if (QAbstractButton* Button = Box->button(Reply))
          QTest::mouseClick(Button, Qt::LeftButton);
        else
          Box->reject();
      });
      Questions.start();
      auto* Box = Dialog->findChild<QDialogButtonBox*>("buttonBox");
      QPushButton* Accept = Box ? Box->button(Dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                              : QDialogButtonBox::Save)
                                : nullptr;
      Answered.Pressable = Accept && Accept->isEnabled();
      QTest::keyClick(Edit, Qt::Key_Return);
      Questions.stop();
      if (Dialog->isVisible()) {
        Answered.LeftOpen = true;
        Dialog->reject();
      }
    });
    Timer->start();
  }

  // Breaks Row off at Page (from 1) with Break in the page's menu, as a user does; the question is
  // answered Answer.
  void BreakOffAt(app::TKQLiner* Row, int32_t Page) {
    app::TKQCollection* Strip = Row->Strip;
    Strip->ScrollIntoView(Page - 1);
    const QPoint At((Page - 1) * app::TKQCollection::kCellWidth - Strip->ScrollPosition() + 80, 80);
    QTimer::singleShot(50, Window.get(), [] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QAction* Break = Menu ? Menu->findChild<QAction*>("ActMenuBreak") : nullptr;
      if (!Break) ADD_FAILURE() << "no Break in the page menu";
      if (Break) Break->trigger();
      if (Menu) Menu->close();
    });
    QTest::mouseClick(Strip, Qt::RightButton, Qt::NoModifier, At);
  }

  TempDir dir;
  std::unique_ptr<app::TMainFrm> Window;
  std::vector<std::string> Messages;
  TDialogAnswer Answered;
  // What the next boxes answer.
  int32_t Answer = platform::ui::mrOk;
};

// Counts the paint events of the widgets it is installed on.
struct TPaintCounter : QObject {
  int32_t Count = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

}  // namespace qmtest
