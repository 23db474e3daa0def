// Screenshots of real windows under an X server of their own (see tests/CMakeLists.txt), compared
// with the golden pictures in tests/data/goldens by the fidelity metric at 0.5 % unmatched. With
// QM_UPDATE_GOLDENS=1 (scripts/update-goldens.sh) the goldens are written instead. A failure keeps
// the picture taken and a difference picture in the test's temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/ui/MessageBox.h"
#include "app/shell/ui/SettingsDialog.h"
#include "tests/app/GoldenPictures.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
extern const char* const kAppDataDir;
}

using namespace app;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using qmtest::CheckAgainstGolden;

namespace {

// The pictures depend on shared globals: the image folder, the skin and the pointer's place. SetUp
// gives them the same values for every test, so pictures can be compared from run to run.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QM_SCREENSHOTS")) GTEST_SKIP() << "screenshots run under xvfb-run (ctest's Screenshots test)";
    // The closing slash is needed: file names are joined straight on, as in the button test below.
    ImagesFolder = std::string(qmtest::paths::kAppDataDir) + "/Images/";
    QCursor::setPos(0, 0);  // no control under the pointer: none is drawn hot
    Skin = std::make_unique<TModuleSkin>();
  }
  void TearDown() override {
    // Runs after a skipped SetUp too, when Skin is still empty; resetting it then does nothing.
    Skin.reset();
    ImagesFolder.clear();
    MsgBoxShownHook = nullptr;
  }
  // The box's picture once it stands on the screen.
  QImage BoxShot(uint32_t Flags, const std::string& Text, std::string* Edit = nullptr) {
    QImage Shot;
    MsgBoxShownHook = [&](TKQMsgBox& Box) {
      QTimer::singleShot(0, &Box, [&Box, &Shot] {
        (void)QTest::qWaitForWindowExposed(&Box);
        // Handles what exposure left in the queue, so that the grab shows the finished box.
        QApplication::processEvents();
        Shot = Box.grab().toImage();
        // The answer itself is not used; it only ends the loop so that ShowMsgBox returns.
        Box.SetModalResult(1);
      });
    };
    ShowMsgBox(nullptr, Text, "Quillmark", Flags, Edit);
    MsgBoxShownHook = nullptr;
    return Shot;
  }
};

}  // namespace

// The low digit is 0, so each box has the lone OK button and only the icon differs.
TEST_F(Screenshot, MessageBoxPerIcon) {
  for (const auto& [Flags, Name] : std::vector<std::pair<uint32_t, std::string>>{
           {0x10, "msgbox_error"}, {0x20, "msgbox_question"}, {0x30, "msgbox_warning"}, {0x40, "msgbox_information"}})
    CheckAgainstGolden(Name, BoxShot(Flags, "The document could not be saved.\r\nCheck the folder and try again."));
}

TEST_F(Screenshot, MessageBoxPerButtonSet) {
  for (const auto& [Flags, Name] : std::vector<std::pair<uint32_t, std::string>>{
           {0x21, "msgbox_ok_cancel"}, {0x23, "msgbox_yes_no_cancel"}, {0x24, "msgbox_yes_no"}})
    CheckAgainstGolden(Name, BoxShot(Flags, "Save the changes of this document?"));
}

TEST_F(Screenshot, MessageBoxWithEditField) {
  std::string Edit = "Report 2024.pdf";
  CheckAgainstGolden("msgbox_edit", BoxShot(0x80000021, "Rename this document:", &Edit));
}

TEST_F(Screenshot, GradientButtonPerState) {
  ui::TPanel Panel;
  Panel.Color = 0xF2FBFB;
  Panel.resize(360, 100);
  Panel.setWindowFlag(Qt::FramelessWindowHint);
  // A child of Panel, which deletes it at the end of the test body, before TearDown drops the
  // skin.
  auto* B = new TVLRBCButtonV2(&Panel);
  B->setGeometry(8, 8, 337, 84);
  Skin->ApplyVLRBCButton(*B);
  B->SetTitleCaption("Open");
  B->SetDescriptionCaption("Load PDF File");
  B->ImageMarge = 25;
  B->ImageTextMarge = 65;
  B->SetFilename(ImagesFolder + "QMD_LoadPDF48.png");
  Panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel));
  // grab paints the widget afresh, so a state set just before is in the picture.
  auto Shot = [&] {
    QApplication::processEvents();
    return Panel.grab().toImage();
  };
  CheckAgainstGolden("button_normal", Shot());
  // The button stays held down for the picture. The release at (400, 400) falls outside its 337 x
  // 84 pixels, so that it ends the press without clicking.
  QTest::mousePress(B, Qt::LeftButton, {}, QPoint(100, 40));
  CheckAgainstGolden("button_pressed", Shot());
  QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(400, 400));
  B->SetChecked(true);
  CheckAgainstGolden("button_checked", Shot());
  // Each state is taken back before the next, so a picture shows one state alone.
  B->SetChecked(false);
  B->SetDesactivated(true);
  CheckAgainstGolden("button_deactivated", Shot());
  B->SetDesactivated(false);
  B->Transparent = true;
  CheckAgainstGolden("button_transparent", Shot());
}

TEST_F(Screenshot, SettingsDialogPerPage) {
  TPDFSettingsData Data;
  Data.Title = "Annual Report 2024";
  Data.Subject = "Figures of the year";
  Data.Author = "J. Doe";
  Data.Creator = "Writer";
  Data.Keywords = "report, figures";
  Data.About = "Corvelle PageForge 4.0.1.398";
  Data.PageCount = 42;
  // With this on, the mail page opens with its fields enabled.
  Data.EMailAfterSave = true;
  // In the order of the window's list: Hide Toolbars, Fit Window and Display Document Title are
  // checked.
  Data.ViewerPreferences = {true, false, false, true, false, true};
  std::vector<std::pair<std::string, QImage>> Shots;
  SettingsDlgShownHook = [&](TvnPDFSettingsDlg& Dlg) {
    QTimer::singleShot(0, &Dlg, [&Dlg, &Shots] {
      (void)QTest::qWaitForWindowExposed(&Dlg);
      // One name per tab in tab order; the loop takes Names[I] for tab I, so a new tab needs a
      // name here.
      const char* Names[] = {"settings_general", "settings_security", "settings_view", "settings_email",
                             "settings_compress"};
      for (int I = 0; I < Dlg.pcSettings->count(); ++I) {
        Dlg.pcSettings->setCurrentIndex(I);
        QApplication::processEvents();
        Shots.emplace_back(Names[I], Dlg.grab().toImage());
      }
      Dlg.SetModalResult(ui::mrCancel);
    });
  };
  ShowPDFSettingsDialog(Data);
  SettingsDlgShownHook = nullptr;
  // Fails when the hook never ran or a tab went missing; the loop below would pass on an empty
  // list.
  ASSERT_EQ(Shots.size(), 5u);
  for (const auto& [Name, Shot] : Shots) CheckAgainstGolden(Name, Shot);
}
