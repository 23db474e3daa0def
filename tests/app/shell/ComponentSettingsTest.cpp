// The settings window as the document component's hook: a component asked to show it before its
// save fills the window from the document, a Cancel stops the save, an OK writes opening after the
// save and the mail data back and the save goes on. Driven on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/shell/ui/ComponentSettings.h"
#include "app/shell/ui/SettingsDialog.h"
#include "app/workspace/SimplePDF/ComponentSettingsHook.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentInformation.h"
#include "tests/support/TestSupport.h"

namespace component_settings_test {

using namespace app;
namespace ui = platform::ui;

// Two pages, an information dictionary and viewer preferences.
std::string SmallDocument() {
  // The tests read these values back from the window: two pages, the title, author and keywords of
  // object 5, and the two viewer preferences that are set.
  return qmtest::PdfFromNumberedObjects(
      {{1, "<</Type/Catalog/Pages 2 0 R/ViewerPreferences<</HideToolbar true/FitWindow true>>>>"},
       {2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"},
       {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>"},
       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>"},
       {5, "<</Title(Annual Report)/Author(J. Doe)/Keywords(money)>>"}},
      "", "/Info 5 0 R");
}

class ComponentSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::WriteFile(Dir / "in.pdf", SmallDocument());
    // The window is registered for the whole process, not for this document, which is why TearDown
    // takes it out again.
    SetComponentSettingsWindow([](TPDFSettingsData& Data) { return ShowComponentSettings(Data); });
    ASSERT_TRUE(Doc.LoadFromFile((Dir / "in.pdf").string()));
    Doc.SetShowSetupDialog(true);
  }
  void TearDown() override {
    SetComponentSettingsWindow(nullptr);
    // The hook holds references to locals of SaveWith or of a test body, which are gone by now; a
    // later window must not call it.
    SettingsDlgShownHook = nullptr;
  }
  // Saves to out.pdf with Script run inside the window's modal loop.
  void SaveWith(std::function<void(TvnPDFSettingsDlg&)> Script) {
    int Shown = 0;
    // Called with the window as it is shown. The script is posted with a zero timer so that it
    // runs from the window's event loop, not inside this call. Capturing Script by reference works
    // because SaveToFile returns only after the window has closed.
    SettingsDlgShownHook = [&](TvnPDFSettingsDlg& Dlg) {
      ++Shown;
      QTimer::singleShot(0, &Dlg, [&Dlg, &Script] {
        Script(Dlg);
        // Lets the effects of the script's last click arrive before the window is looked at.
        QApplication::processEvents();
        // If the script left the window open, say because a click missed, cancelling ends the
        // modal loop, so the test fails on its expectations instead of hanging.
        if (Dlg.isVisible()) Dlg.SetModalResult(ui::mrCancel);
      });
    };
    Doc.SaveToFile(Out());
    // One save must ask exactly once; zero would mean that the script and its checks did not run.
    EXPECT_EQ(Shown, 1);
  }
  std::string Out() const { return (Dir / "out.pdf").string(); }

  qmtest::TempDir Dir;
  objlib::TvnPDFDocument Doc;
};

TEST_F(ComponentSettings, CancelStopsTheSave) {
  // With a file already at the target, a stopped save shows as unchanged contents, which also
  // proves that the old file was not emptied or deleted.
  qmtest::WriteFile(Out(), "old contents");
  SaveWith([](TvnPDFSettingsDlg& D) {
    EXPECT_EQ(D.edtTitle->Text(), "Annual Report");
    EXPECT_EQ(D.edtAuthor->Text(), "J. Doe");
    EXPECT_EQ(D.edtKeywords->Text(), "money");
    EXPECT_EQ(D.edtNoPages->Text(), "2");
    EXPECT_EQ(D.edtProducer->Text(), D.Component->About);
    // Two empty texts would satisfy the comparison above, so the field must also hold something.
    EXPECT_FALSE(D.edtProducer->Text().empty());
    EXPECT_EQ(D.chklstViewerPreferences->item(0)->checkState(), Qt::Checked);    // HideToolbar
    // This key is missing from the document, so the list has to show the document's own settings
    // and not simply tick every entry.
    EXPECT_EQ(D.chklstViewerPreferences->item(1)->checkState(), Qt::Unchecked);  // HideMenubar
    EXPECT_EQ(D.chklstViewerPreferences->item(3)->checkState(), Qt::Checked);    // FitWindow
    QTest::mouseClick(D.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(qmtest::ReadFile(Out()), "old contents");
  size_t Files = 0;
  // Adds 1 for each .tmp file: a cancelled save must not leave a temporary file in the folder.
  for (const auto& E : std::filesystem::directory_iterator(Dir.path())) Files += E.path().extension() == ".tmp";
  EXPECT_EQ(Files, 0u);
}

TEST_F(ComponentSettings, OkWritesBackAndSaves) {
  // A different host beforehand shows that OK really replaces the mail data.
  Doc.GetEMailInfo().Host = "old.example";
  // Set to true so that the click in the script turns it off and the change can be seen after the
  // save.
  Doc.SetOpenAfterSave(true);
  SaveWith([](TvnPDFSettingsDlg& D) {
    // Opening after the save would start the desktop's viewer: unchecked here.
    QTest::mouseClick(D.chkOpenAfterSave, Qt::LeftButton, {}, QPoint(7, D.chkOpenAfterSave->height() / 2));
    // The mail controls are on this page, so it is brought to the front before they are clicked
    // and typed into.
    D.pcSettings->setCurrentWidget(D.tsEmailDoc);
    // Clicks 7 pixels from the left edge, at the box itself. A QCheckBox reacts only over its box
    // and label, and the middle of a wide one may lie beyond both.
    QTest::mouseClick(D.chkEmailAfterSave, Qt::LeftButton, {}, QPoint(7, D.chkEmailAfterSave->height() / 2));
    D.edtHost->setFocus();
    QTest::keyClicks(D.edtHost, "smtp.example");
    D.edtPassword->setFocus();
    QTest::keyClicks(D.edtPassword, "pw");
    D.edtTo->setFocus();
    // One typed line with a comma has to come back as two separate recipients.
    QTest::keyClicks(D.edtTo, "a@example.org,b@example.org");
    QTest::mouseClick(D.btnOK, Qt::LeftButton);
  });
  EXPECT_FALSE(Doc.GetOpenAfterSave());
  EXPECT_TRUE(Doc.GetEMailAfterSave());
  EXPECT_EQ(Doc.GetEMailInfo().Host, "smtp.example");
  EXPECT_EQ(Doc.GetEMailInfo().Password, "pw");
  EXPECT_EQ(Doc.GetEMailInfo().RecipientList, (std::vector<std::string>{"a@example.org", "b@example.org"}));
  // Ends the test if there is no file, so the check below doesn't run on a missing one.
  ASSERT_TRUE(std::filesystem::exists(Out()));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out()), "");
}

TEST_F(ComponentSettings, OkWithoutMailKeepsTheMailData) {
  Doc.GetEMailInfo().Host = "old.example";
  Doc.SetEMailAfterSave(true);
  // Read before the save, to compare with what the window's component reports while it is open.
  const bool Owner = Doc.IsOwner();
  SaveWith([Owner](TvnPDFSettingsDlg& D) {
    EXPECT_TRUE(D.chkEmailAfterSave->isChecked());
    EXPECT_EQ(D.Component->IsOwner, Owner);
    // A click toggles the box, so here, where the flag is not set first, its starting value
    // decides the outcome.
    QTest::mouseClick(D.chkOpenAfterSave, Qt::LeftButton, {}, QPoint(7, D.chkOpenAfterSave->height() / 2));
    D.pcSettings->setCurrentWidget(D.tsEmailDoc);
    // Mail was switched on before the save, so this click switches it off; the host must then stay
    // as it was.
    QTest::mouseClick(D.chkEmailAfterSave, Qt::LeftButton, {}, QPoint(7, D.chkEmailAfterSave->height() / 2));
    QTest::mouseClick(D.btnOK, Qt::LeftButton);
  });
  EXPECT_FALSE(Doc.GetEMailAfterSave());
  EXPECT_EQ(Doc.GetEMailInfo().Host, "old.example");
  EXPECT_TRUE(std::filesystem::exists(Out()));
}

// A component saving on a worker thread gets the window on the GUI thread and waits for its answer.
TEST_F(ComponentSettings, AWorkerThreadsSaveAsksOnTheGuiThread) {
  std::thread::id ShownOn;
  // Set directly because SaveWith would save on the calling thread. It is in place before the
  // worker starts.
  SettingsDlgShownHook = [&](TvnPDFSettingsDlg& Dlg) {
    ShownOn = std::this_thread::get_id();
    QTimer::singleShot(0, &Dlg, [&Dlg] {
      QTest::mouseClick(Dlg.chkOpenAfterSave, Qt::LeftButton, {}, QPoint(7, Dlg.chkOpenAfterSave->height() / 2));
      QTest::mouseClick(Dlg.btnOK, Qt::LeftButton);
    });
  };
  std::atomic<bool> Done = false;
  std::thread Worker([&] {
    Doc.SaveToFile(Out());
    Done = true;
  });
  // Waiting this way keeps the GUI thread's events running, so the window can open and be
  // answered. Joining straight away would deadlock, as the worker waits for that answer. It is an
  // EXPECT so that join is still reached after a timeout; destroying a joinable std::thread ends
  // the program.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Done.load(); }, qmtest::Patience(60000)));
  Worker.join();
  // The test body runs on the GUI thread, so its own id is the one expected. ShownOn is read only
  // after the join.
  EXPECT_EQ(ShownOn, std::this_thread::get_id());
  EXPECT_TRUE(std::filesystem::exists(Out()));
}

}  // namespace component_settings_test
