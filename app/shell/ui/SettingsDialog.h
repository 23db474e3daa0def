// The document component's "Document Settings and Preferences" window, shown before a save when
// the component asks for it: document information, security, view, e-mail and compression on five
// pages. Only opening after the save and the e-mail data are taken back on OK; the other pages are
// shown only. The window works on TPDFSettingsData, which the component's hook fills from the
// component and writes back, so that the window knows nothing of the library.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/core/ComponentSettingsData.h"
#include "platform/ui/StandardControls.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace app {

// A form of the document component's windows: it serves one component's data.
class TvnBaseDlg : public platform::ui::TForm {
 public:
  explicit TvnBaseDlg(QWidget* Owner = nullptr) : platform::ui::TForm(Owner) {}
  TPDFSettingsData* Component = nullptr;
};

class TvnPDFSettingsDlg : public TvnBaseDlg {
 public:
  explicit TvnPDFSettingsDlg(QWidget* Owner = nullptr);
  ~TvnPDFSettingsDlg() override;

  QTabWidget* pcSettings;
  QWidget *tsDocInfo, *tsSecurity, *tsView, *tsEmailDoc, *tsCompress;
  // General
  QCheckBox* chkOpenAfterSave;
  QGroupBox* gbDocInfo;
  platform::ui::TEdit *edtCreator, *edtProducer, *edtVersion, *edtNoPages, *edtTitle, *edtDocSubject, *edtAuthor,
      *edtKeywords;
  // Security
  QCheckBox* chkEnableEncryption;
  QGroupBox *gbEncryption, *rgEncryptionLevel, *gbUserPermissions;
  platform::ui::TEdit *edtOwnerPassword, *edtConfirmOwnerPassword, *edtUserPassword, *edtConfirmUserPassword;
  QRadioButton *rb40Bit, *rb128Bit;
  QListWidget* chklstUserPermissions;
  // View
  QComboBox *cbPageLayout, *cbPageMode, *cbPageTransitionEffect;
  QGroupBox *gbPresentationMode, *gbPresentationPageRange, *gbViewerPreferences;
  platform::ui::TEdit *edtDur, *edtPresentationPages;
  QRadioButton *rbAllPages, *rbPages;
  QListWidget* chklstViewerPreferences;
  // Email
  QCheckBox* chkEmailAfterSave;
  QGroupBox *gbConnection, *gbAddresses, *gbMessage;
  platform::ui::TEdit *edtHost, *edtUserID, *edtPassword, *edtTo, *edtCC, *edtBCC, *edtFrom, *edtSubject;
  platform::ui::TMemo* memoBody;
  // Compress
  QCheckBox* chkCompressDoc;
  QGroupBox* gbCompType;
  QComboBox *cbCompType, *cbCompLevel;

  QPushButton *btnOK, *btnCancel;

  // The form's events, as a user's actions call them.
  void FormShow();
  void chkEnableEncryptionClick();
  void chkEmailAfterSaveClick();
  void rbAllPagesClick();
  void rbPagesClick();
  void PageTransitionOrLayoutChange();
  void chkCompressDocClick();
  void cbCompTypeChange();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The window's pages, their controls and its buttons, made in that order.
  void BuildPages();
  void BuildGeneralPage();
  void BuildSecurityPage();
  void BuildViewPage();
  void BuildPresentationGroup();
  void BuildEmailPage();
  void BuildCompressPage();
  void BuildButtons();
  void ConnectEvents();
  void FormCreate();
};

// Switches a group of the window on or off: its controls are enabled with it, and its edits and
// combo boxes take the window colour when on and the inactive border's when off.
void SwitchGroup(QWidget* Group, bool On);

// Shows the window modally for Data and returns the modal result (1 OK, 2 Cancel).
int32_t ShowPDFSettingsDialog(TPDFSettingsData& Data, QWidget* Owner = nullptr);

// Called with the window just before it runs modally (tests drive it from here).
extern std::function<void(TvnPDFSettingsDlg&)> SettingsDlgShownHook;

}  // namespace app
