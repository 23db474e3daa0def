// The document settings window driven as a user drives it: clicks, keys and list choices inside its
// modal loop, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/shell/ui/MessageBox.h"
#include "app/shell/ui/SettingsDialog.h"

namespace settings_dialog_test {

using namespace app;
namespace ui = platform::ui;

// Returned when a script leaves the window open; it must differ from the results the tests expect,
// mrOk and mrCancel.
constexpr int32_t kStillOpen = 99;

// Input the tests share; each takes its own copy and changes what it needs. OpenAfterSave is left
// alone here, since the window shows its box checked in any case.
TPDFSettingsData SampleData() {
  TPDFSettingsData D;
  D.Title = "Annual Report";
  D.Subject = "Figures";
  D.Author = "J. Doe";
  D.Creator = "Writer";
  D.Keywords = "money, time";
  D.About = "Corvelle PageForge";
  D.PageCount = 42;
  D.IsOwner = true;
  D.ViewerPreferences = {true, false, true, false, false, true};
  return D;
}

// Shows the window for Data, runs Script inside its modal loop and ends it with kStillOpen when the
// script did not.
int32_t RunDialog(TPDFSettingsData& Data, std::function<void(TvnPDFSettingsDlg&)> Script) {
  // The window runs its own event loop inside ShowPDFSettingsDialog, so the script cannot simply
  // follow that call. The hook queues it with a zero timer, and it then runs in that loop.
  SettingsDlgShownHook = [&](TvnPDFSettingsDlg& Dlg) {
    QTimer::singleShot(0, &Dlg, [&Dlg, &Script] {
      Script(Dlg);
      // Lets queued events take effect, so that the next line asks about the window's final state.
      QApplication::processEvents();
      if (Dlg.isVisible()) Dlg.SetModalResult(kStillOpen);
    });
  };
  const int32_t R = ShowPDFSettingsDialog(Data);
  // The hook refers to Script, a parameter of this call, and would dangle after it.
  SettingsDlgShownHook = nullptr;
  return R;
}

// A click on a check box's or radio button's mark.
void Click(QAbstractButton* B) { QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(7, B->height() / 2)); }

// Chooses an item as a user does: opens the list, moves to the item and presses Enter.
void Choose(QComboBox* C, const char* Text) {
  // -1 when no item has this text. The assertion then leaves only this helper; the test itself
  // goes on.
  const int I = C->findText(Text);
  ASSERT_GE(I, 0) << Text;
  // Going through the list makes the box emit activated, which Qt sends for a user's choice and
  // not for setCurrentIndex on the box.
  C->showPopup();
  QAbstractItemView* V = C->view();
  V->setCurrentIndex(V->model()->index(I, 0));
  QTest::keyClick(V, Qt::Key_Return);
  QApplication::processEvents();
}

// Sends the text key by key, so the edits' key filters see each character. It goes in at the caret
// and does not clear what is there.
void Type(QWidget* W, const char* Text) {
  W->setFocus();
  QTest::keyClicks(W, Text);
}

QStringList Items(QComboBox* C) {
  QStringList L;
  for (int I = 0; I < C->count(); ++I) L << C->itemText(I);
  return L;
}

QStringList Items(QListWidget* W) {
  QStringList L;
  for (int I = 0; I < W->count(); ++I) L << W->item(I)->text();
  return L;
}

std::vector<bool> Checks(QListWidget* W) {
  std::vector<bool> C;
  for (int I = 0; I < W->count(); ++I) C.push_back(W->item(I)->checkState() == Qt::Checked);
  return C;
}

QStringList LabelCaptions(QWidget* Page) {
  // The search below goes through nested widgets too, so labels inside group boxes are found.
  QStringList L;
  // TLabel has no meta-object of its own: findChildren cannot tell it apart.
  for (QWidget* W : Page->findChildren<QWidget*>())
    if (auto* T = dynamic_cast<ui::TLabel*>(W)) L << QString::fromStdString(T->Caption);
  return L;
}

// The background of an edit or list. The window shows the enabled state there too: clWindow when
// on, clInactiveBorder when off.
QColor Base(QWidget* W) { return W->palette().color(QPalette::Base); }

TEST(SettingsDialog, CaptionsListsAndDefaults) {
  TPDFSettingsData Data = SampleData();
  // The checks come before any input, so they see the window as it opens. Texts are compared
  // letter by letter, trailing blanks included, as in "Encrypt Document ".
  const int32_t R = RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    EXPECT_EQ(D.windowTitle(), "Document Settings and Preferences");
    QStringList Tabs;
    for (int I = 0; I < D.pcSettings->count(); ++I) Tabs << D.pcSettings->tabText(I);
    EXPECT_EQ(Tabs, QStringList({"General", "Security", "View", "Email", "Compress"}));
    EXPECT_EQ(D.pcSettings->currentWidget(), D.tsDocInfo);
    const std::pair<QAbstractButton*, const char*> Buttons[] = {{D.chkOpenAfterSave, "Open After Save"},
                                                                {D.chkEnableEncryption, "Encrypt Document "},
                                                                {D.chkEmailAfterSave, "Email After Save"},
                                                                {D.chkCompressDoc, "Compress Document"},
                                                                {D.rbAllPages, "All Pages"},
                                                                {D.rbPages, "Pages:"},
                                                                {D.rb40Bit, "40 Bit"},
                                                                {D.rb128Bit, "128 Bit"},
                                                                {D.btnOK, "OK"},
                                                                {D.btnCancel, "Cancel"}};
    for (const auto& [B, Text] : Buttons) EXPECT_EQ(B->text(), Text);
    const std::pair<QGroupBox*, const char*> Groups[] = {{D.gbDocInfo, "Document Information"},
                                                         {D.gbUserPermissions, "User Permissions"},
                                                         {D.gbPresentationMode, "Presentation Mode"},
                                                         {D.gbPresentationPageRange, "Presentation Page range"},
                                                         {D.gbViewerPreferences, "Viewer Preferences"}};
    for (const auto& [G, Text] : Groups) EXPECT_EQ(G->title(), Text);
    // Gathered per page, so a label that moved to another page fails. A page may hold more labels
    // than are checked: contains asks only for those named.
    const QStringList General = LabelCaptions(D.tsDocInfo), View = LabelCaptions(D.tsView),
                      Security = LabelCaptions(D.tsSecurity), Mail = LabelCaptions(D.tsEmailDoc),
                      Compress = LabelCaptions(D.tsCompress);
    for (const char* T :
         {"Creator:", "Producer: ", "PDF Version:", "No. of Pages:", "Title:", "Subject:", "Author:", "Keywords:"})
      EXPECT_TRUE(General.contains(T)) << T;
    for (const char* T : {"Owner Password:", "Confirm Owner Password:", "User Password:", "Confirm User Password:"})
      EXPECT_TRUE(Security.contains(T)) << T;
    for (const char* T : {"Page Layout", "Page Mode", "Page Transition Effect:", "Page Transition Duration:", "Secs",
                          "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12"})
      EXPECT_TRUE(View.contains(T)) << T;
    for (const char* T : {"Host:", "UserID:", "Password:", "To:", "CC:", "BCC:", "From:", "Subject:", "Message:"})
      EXPECT_TRUE(Mail.contains(T)) << T;
    for (const char* T : {"Compression Type", "Compression Level"}) EXPECT_TRUE(Compress.contains(T)) << T;

    EXPECT_EQ(Items(D.cbPageLayout), QStringList({"None", "Single Page", "One Column", "Two Column Left",
                                                  "Two Column Right", "Two Page Left", "Two Page Right"}));
    EXPECT_EQ(Items(D.cbPageMode), QStringList({"None", "Use Outlines", "Use Thumbs", "Full Screen", "Use Attachments",
                                                "Use Optional Content"}));
    EXPECT_EQ(
        Items(D.cbPageTransitionEffect),
        QStringList({"None", "Split Horizontal Inward", "Split Horizontal Outward", "Split Vertical Inward",
                     "Split Vertical Outward", "Blinds Horizontal", "Blinds Vertical", "Box Inward", "Box Outward",
                     "Wipe Left To Right", "Wipe Bottom To Top", "Wipe Right To Left", "Wipe Top To Bottom", "Dissolve",
                     "Glitter Left To Right", "Glitter Top To Bottom", "Glitter Top-Left To Bottom-Right"}));
    EXPECT_EQ(Items(D.cbCompLevel), QStringList({"None", "Fastest", "Normal", "Maximum"}));
    EXPECT_EQ(Items(D.cbCompType), QStringList({"Flate", "Runlength"}));
    // Six items for the six flags of ViewerPreferences, matched by place, so a reordered list
    // would change what a flag means.
    EXPECT_EQ(Items(D.chklstViewerPreferences), QStringList({"Hide Toolbars", "Hide Menu Bar", "Hide Window UI",
                                                             "Fit Window", "Center Window", "Display Document Title"}));
    EXPECT_EQ(Items(D.chklstUserPermissions),
              QStringList({"Print", "Modify", "Copy", "Annotation", "Form Fill", "Accessebility", "Document Assembly",
                           "High Resolution Printing"}));

    // What Show sets.
    EXPECT_EQ(D.edtTitle->Text(), "Annual Report");
    EXPECT_EQ(D.edtDocSubject->Text(), "Figures");
    EXPECT_EQ(D.edtAuthor->Text(), "J. Doe");
    EXPECT_EQ(D.edtCreator->Text(), "Writer");
    EXPECT_EQ(D.edtKeywords->Text(), "money, time");
    // The About text of Data is what the window shows as the producer.
    EXPECT_EQ(D.edtProducer->Text(), "Corvelle PageForge");
    EXPECT_EQ(D.edtNoPages->Text(), "42");
    for (ui::TEdit* E : {D.edtCreator, D.edtProducer, D.edtVersion, D.edtNoPages}) EXPECT_TRUE(E->isReadOnly());
    EXPECT_FALSE(D.edtTitle->isReadOnly());
    // Checked on each show, whatever Data holds: the OK test opens the window with OpenAfterSave
    // false and gets true back without touching the box.
    EXPECT_TRUE(D.chkOpenAfterSave->isChecked());
    EXPECT_TRUE(D.chkCompressDoc->isChecked());
    EXPECT_TRUE(D.cbCompType->isEnabled());
    EXPECT_EQ(D.cbCompType->currentText(), "Flate");
    EXPECT_EQ(D.cbCompLevel->currentText(), "Fastest");
    EXPECT_EQ(Base(D.cbCompLevel), ui::ToQColor(ui::clWindow));
    // The user owns the document, yet encryption starts off, with its edits disabled until the box
    // is checked.
    EXPECT_FALSE(D.chkEnableEncryption->isChecked());
    EXPECT_FALSE(D.edtOwnerPassword->isEnabled());
    EXPECT_EQ(Base(D.edtOwnerPassword), ui::ToQColor(ui::clInactiveBorder));
    EXPECT_TRUE(D.rb40Bit->isChecked());
    EXPECT_FALSE(D.chkEmailAfterSave->isChecked());
    EXPECT_FALSE(D.edtHost->isEnabled());
    EXPECT_EQ(D.cbPageLayout->currentIndex(), 0);
    EXPECT_EQ(D.cbPageMode->currentIndex(), 0);
    EXPECT_EQ(D.cbPageTransitionEffect->currentIndex(), 0);
    EXPECT_EQ(D.edtDur->Text(), "1");
    EXPECT_TRUE(D.rbAllPages->isChecked());
    EXPECT_EQ(Checks(D.chklstViewerPreferences), std::vector<bool>({true, false, true, false, false, true}));
    for (ui::TEdit* E :
         {D.edtOwnerPassword, D.edtConfirmOwnerPassword, D.edtUserPassword, D.edtConfirmUserPassword, D.edtPassword})
      EXPECT_EQ(E->echoMode(), QLineEdit::Password) << E->objectName().toStdString();
    D.chkOpenAfterSave->setChecked(false);
    QTest::mouseClick(D.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(R, ui::mrCancel);
  // Cancel still hands this one back: the box was unchecked above and the change arrives in Data.
  EXPECT_FALSE(Data.OpenAfterSave);
  EXPECT_FALSE(Data.EMailAfterSave);
  // The window's close box cancels as well.
  EXPECT_EQ(RunDialog(Data, [](TvnPDFSettingsDlg& D) { D.close(); }), ui::mrCancel);
}

TEST(SettingsDialog, EMailAfterSaveShowsItsGroupsOn) {
  TPDFSettingsData Data = SampleData();
  Data.EMailAfterSave = true;
  RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    EXPECT_TRUE(D.chkEmailAfterSave->isChecked());
    for (QWidget* W :
         {static_cast<QWidget*>(D.edtHost), static_cast<QWidget*>(D.edtTo), static_cast<QWidget*>(D.memoBody)})
      EXPECT_TRUE(W->isEnabled());
    EXPECT_EQ(Base(D.edtHost), ui::ToQColor(ui::clWindow));
    // Brings the page forward first, as a user must; a field on a hidden page cannot take the
    // focus.
    D.pcSettings->setCurrentWidget(D.tsEmailDoc);
    Click(D.chkEmailAfterSave);
    EXPECT_FALSE(D.edtBCC->isEnabled());
    EXPECT_EQ(Base(D.edtBCC), ui::ToQColor(ui::clInactiveBorder));
  });
}

TEST(SettingsDialog, NumberEditsTakeOnlyTheirKeys) {
  TPDFSettingsData Data = SampleData();
  RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    D.pcSettings->setCurrentWidget(D.tsView);
    // A refused key must not count as input: the edit stays empty and All Pages stays chosen.
    Type(D.edtPresentationPages, "a");
    EXPECT_EQ(D.edtPresentationPages->Text(), "");
    EXPECT_FALSE(D.rbPages->isChecked());
    EXPECT_TRUE(D.rbAllPages->isChecked());
    // Digits, commas and hyphens pass and the x is dropped. Accepted text moves the choice from
    // All Pages to Pages.
    Type(D.edtPresentationPages, "1,3x-5");
    EXPECT_EQ(D.edtPresentationPages->Text(), "1,3-5");
    EXPECT_TRUE(D.rbPages->isChecked());
    EXPECT_FALSE(D.rbAllPages->isChecked());
    // The filter lets editing keys through: Backspace takes the 5 off.
    QTest::keyClick(D.edtPresentationPages, Qt::Key_Backspace);
    EXPECT_EQ(D.edtPresentationPages->Text(), "1,3-");
    // Going back to All Pages discards the range typed.
    Click(D.rbAllPages);
    EXPECT_EQ(D.edtPresentationPages->Text(), "");
    Click(D.rbPages);
    EXPECT_TRUE(D.edtPresentationPages->isEnabled());
    EXPECT_EQ(Base(D.edtPresentationPages), QColor(Qt::white));

    // The edit opens with 1; selected, it is replaced by the first digit. Of the keys only 2 and 5
    // pass, as a duration takes no comma or hyphen, unlike the page range.
    D.edtDur->selectAll();
    Type(D.edtDur, "2,a-5 ");
    EXPECT_EQ(D.edtDur->Text(), "25");
  });
}

TEST(SettingsDialog, TransitionEffectsTurnTheLayoutToSinglePage) {
  TPDFSettingsData Data = SampleData();
  RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    D.pcSettings->setCurrentWidget(D.tsView);
    // Choosing None as the effect must leave this layout alone; a real effect forces Single Page.
    Choose(D.cbPageLayout, "Two Page Left");
    EXPECT_EQ(D.cbPageLayout->currentText(), "Two Page Left");
    Choose(D.cbPageTransitionEffect, "None");
    EXPECT_EQ(D.cbPageLayout->currentText(), "Two Page Left");
    Choose(D.cbPageTransitionEffect, "Dissolve");
    EXPECT_EQ(D.cbPageTransitionEffect->currentText(), "Dissolve");
    EXPECT_EQ(D.cbPageLayout->currentText(), "Single Page");
    // With an effect chosen, another layout goes back to a single page.
    Choose(D.cbPageLayout, "One Column");
    EXPECT_EQ(D.cbPageLayout->currentText(), "Single Page");
    // With the effect back at None the layout can be chosen freely again.
    Choose(D.cbPageTransitionEffect, "None");
    Choose(D.cbPageLayout, "One Column");
    EXPECT_EQ(D.cbPageLayout->currentText(), "One Column");
  });
}

TEST(SettingsDialog, OnlyTheOwnerSwitchesEncryptionOn) {
  // The same steps give opposite results in the two runs, so the expectations take Owner itself as
  // the value.
  for (const bool Owner : {false, true}) {
    SCOPED_TRACE(Owner);
    TPDFSettingsData Data = SampleData();
    Data.IsOwner = Owner;
    std::string Shown;
    // For a non-owner the click on the encryption box opens a message box with a modal loop of its
    // own, inside Click. This hook answers it; without it Click would not return.
    MsgBoxShownHook = [&](TKQMsgBox& Box) {
      QTimer::singleShot(0, &Box, [&Box, &Shown] {
        Shown = Box.lblMessage->Caption;
        QTest::mouseClick(Box.BtOne, Qt::LeftButton);
      });
    };
    RunDialog(Data, [&](TvnPDFSettingsDlg& D) {
      D.pcSettings->setCurrentWidget(D.tsSecurity);
      Click(D.chkEnableEncryption);
      // For a non-owner the box goes back to unchecked and the fields stay disabled.
      EXPECT_EQ(D.chkEnableEncryption->isChecked(), Owner);
      EXPECT_EQ(D.edtUserPassword->isEnabled(), Owner);
      EXPECT_EQ(D.chklstUserPermissions->isEnabled(), Owner);
      EXPECT_EQ(Base(D.edtUserPassword), ui::ToQColor(Owner ? ui::clWindow : ui::clInactiveBorder));
    });
    // The hook refers to Shown, which ends with this pass of the loop.
    MsgBoxShownHook = nullptr;
    // For the owner no box opens, so Shown stays empty.
    EXPECT_EQ(Shown, Owner ? "" : "Only the owner can change the encryption settings");
  }
}

TEST(SettingsDialog, CompressionChoices) {
  TPDFSettingsData Data = SampleData();
  RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    D.pcSettings->setCurrentWidget(D.tsCompress);
    // Run length coding has no levels, so the level goes to None and is locked.
    Choose(D.cbCompType, "Runlength");
    EXPECT_FALSE(D.cbCompLevel->isEnabled());
    EXPECT_EQ(D.cbCompLevel->currentText(), "None");
    Choose(D.cbCompType, "Flate");
    EXPECT_TRUE(D.cbCompLevel->isEnabled());
    // Back on Flate the level is Maximum, not the Fastest the window opened with.
    EXPECT_EQ(D.cbCompLevel->currentText(), "Maximum");
    // Compression is on when the window opens, so this click turns it off.
    Click(D.chkCompressDoc);
    EXPECT_FALSE(D.cbCompType->isEnabled());
    EXPECT_EQ(Base(D.cbCompType), ui::ToQColor(ui::clInactiveBorder));
  });
}

TEST(SettingsDialog, OkTakesOpenAfterSaveAndTheMailData) {
  TPDFSettingsData Data = SampleData();
  // Earlier mail data, to tell fields left alone from fields overwritten.
  Data.EMailInfo.Host = "old.example";
  Data.EMailInfo.RecipientList = {"old@example.org"};
  // Without the mail box checked the earlier contents stay.
  EXPECT_EQ(RunDialog(Data,
                      [](TvnPDFSettingsDlg& D) {
                        Click(D.chkOpenAfterSave);
                        QTest::mouseClick(D.btnOK, Qt::LeftButton);
                      }),
            ui::mrOk);
  EXPECT_FALSE(Data.OpenAfterSave);
  EXPECT_FALSE(Data.EMailAfterSave);
  EXPECT_EQ(Data.EMailInfo.Host, "old.example");
  EXPECT_EQ(Data.EMailInfo.RecipientList, std::vector<std::string>{"old@example.org"});

  // Data carries the results of the first run into this one. The mail box is checked before typing
  // since the fields are disabled until then. They open empty: Host holds an earlier name, yet
  // what comes back is just what is typed.
  EXPECT_EQ(RunDialog(Data,
                      [](TvnPDFSettingsDlg& D) {
                        D.pcSettings->setCurrentWidget(D.tsEmailDoc);
                        Click(D.chkEmailAfterSave);
                        Type(D.edtHost, "smtp.example");
                        Type(D.edtUserID, "jdoe");
                        Type(D.edtPassword, "s3cret");
                        // Split at commas, with blanks around an entry removed and empty entries
                        // dropped: the two commas at the end add nothing. The name before an
                        // address stays with it.
                        Type(D.edtTo, "a@example.org, Bob Smith <b@example.org>,,");
                        Type(D.edtCC, "c@example.org");
                        Type(D.edtFrom, "me@example.org");
                        Type(D.edtSubject, "The report");
                        D.memoBody->setFocus();
                        QTest::keyClicks(D.memoBody, "Hello");
                        // Return starts a new line in the memo rather than pressing OK, and Body
                        // gets one entry per line.
                        QTest::keyClick(D.memoBody, Qt::Key_Return);
                        QTest::keyClicks(D.memoBody, "See the file.");
                        QTest::mouseClick(D.btnOK, Qt::LeftButton);
                      }),
            ui::mrOk);
  // True without a click: the first run left false in Data, but the window opened with the box
  // checked.
  EXPECT_TRUE(Data.OpenAfterSave);
  EXPECT_TRUE(Data.EMailAfterSave);
  const TPDFSettingsEMail& M = Data.EMailInfo;
  EXPECT_EQ(M.Host, "smtp.example");
  EXPECT_EQ(M.UserID, "jdoe");
  EXPECT_EQ(M.Password, "s3cret");
  EXPECT_EQ(M.FromAddress, "me@example.org");
  EXPECT_EQ(M.Subject, "The report");
  EXPECT_EQ(M.Body, std::vector<std::string>({"Hello", "See the file."}));
  EXPECT_EQ(M.RecipientList, std::vector<std::string>({"a@example.org", "Bob Smith <b@example.org>"}));
  EXPECT_EQ(M.CCList, std::vector<std::string>{"c@example.org"});
  // An empty field gives an empty list, not a list with one empty entry.
  EXPECT_TRUE(M.BCCList.empty());

  // Shown again with the mail box on, unchecking it on OK clears the flag and keeps the data.
  RunDialog(Data, [](TvnPDFSettingsDlg& D) {
    D.pcSettings->setCurrentWidget(D.tsEmailDoc);
    // The flag is still set from the run before, so the box opens checked and this click unchecks
    // it.
    Click(D.chkEmailAfterSave);
    QTest::mouseClick(D.btnOK, Qt::LeftButton);
  });
  EXPECT_FALSE(Data.EMailAfterSave);
  EXPECT_EQ(Data.EMailInfo.Host, "smtp.example");
}

}  // namespace settings_dialog_test
