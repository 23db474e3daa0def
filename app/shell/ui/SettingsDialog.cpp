/*
 * Builds a modal window of five tab pages in code, at fixed pixel positions, and moves values
 * between its controls and a TPDFSettingsData. The constructor makes all controls, connects their
 * events and sets first defaults while Component is still null. ShowPDFSettingsDialog then sets
 * Component and runs the window, whose show event loads the data through FormShow. After that the
 * click handlers keep dependent groups in step with their check boxes, and a key filter guards the
 * two number edits. OK writes back through btnOKClick before the modal result is set; Cancel
 * writes nothing.
 */
#include "app/shell/ui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <cstring>
#include <initializer_list>

#include "app/shell/ui/MessageBox.h"

namespace app {

namespace ui = platform::ui;

// Empty unless someone assigns it. It runs after Component is set but before the show event, so
// whatever it puts into a control that FormShow fills is overwritten when the window appears.
std::function<void(TvnPDFSettingsDlg&)> SettingsDlgShownHook;

namespace {

// The order counts: PageTransitionOrLayoutChange selects entry 1, "Single Page", by its index.
const char* const kPageLayouts[] = {
    "None", "Single Page", "One Column", "Two Column Left", "Two Column Right", "Two Page Left", "Two Page Right"};
const char* const kPageModes[] = {"None",        "Use Outlines",    "Use Thumbs",
                                  "Full Screen", "Use Attachments", "Use Optional Content"};
// "None" has to stay first, since an index above 0 is taken to mean that a transition is chosen.
const char* const kTransitionEffects[] = {"None",
                                          "Split Horizontal Inward",
                                          "Split Horizontal Outward",
                                          "Split Vertical Inward",
                                          "Split Vertical Outward",
                                          "Blinds Horizontal",
                                          "Blinds Vertical",
                                          "Box Inward",
                                          "Box Outward",
                                          "Wipe Left To Right",
                                          "Wipe Bottom To Top",
                                          "Wipe Right To Left",
                                          "Wipe Top To Bottom",
                                          "Dissolve",
                                          "Glitter Left To Right",
                                          "Glitter Top To Bottom",
                                          "Glitter Top-Left To Bottom-Right"};
// Chosen by index elsewhere: FormShow starts at 1 (Fastest), and cbCompTypeChange takes 0 (None)
// or 3 (Maximum).
const char* const kCompLevels[] = {"None", "Fastest", "Normal", "Maximum"};
const char* const kViewerPreferences[] = {"Hide Toolbars", "Hide Menu Bar", "Hide Window UI",
                                          "Fit Window",    "Center Window", "Display Document Title"};
const char* const kUserPermissions[] = {"Print",
                                        "Modify",
                                        "Copy",
                                        "Annotation",
                                        "Form Fill",
                                        "Accessebility",
                                        "Document Assembly",
                                        "High Resolution Printing"};
// cbCompTypeChange compares the chosen text with "Runlength", so a changed caption has to be
// changed there too.
const char* const kCompTypes[] = {"Flate", "Runlength"};

// Hands back the pointer with its own type, so that a control can be created, named and stored in
// one expression.
template <class W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

// The parent owns the new control, here and in the helpers below, so nothing deletes one by hand.
// X and Y count from the parent's corner, not the window's.
QCheckBox* CheckBox(QWidget* Parent, const char* Name, const char* Caption, int X, int Y, int W) {
  auto* C = Named(new QCheckBox(QString::fromUtf8(Caption), Parent), Name);
  C->setGeometry(X, Y, W, 17);
  return C;
}

QGroupBox* Group(QWidget* Parent, const char* Name, const char* Caption, int X, int Y, int W, int H) {
  auto* G = Named(new QGroupBox(QString::fromUtf8(Caption), Parent), Name);
  G->setGeometry(X, Y, W, H);
  return G;
}

// Labels get no object name, and most callers drop the result: the parent keeps the label alive.
ui::TLabel* Label(QWidget* Parent, const char* Caption, int X, int Y, int W) {
  auto* L = new ui::TLabel(Parent);
  L->setGeometry(X, Y, W, 14);
  L->Transparent = true;
  L->Font.Name = "MS Sans Serif";
  L->SetCaption(Caption);
  return L;
}

ui::TEdit* Edit(QWidget* Parent, const char* Name, int X, int Y, int W) {
  auto* E = Named(new ui::TEdit(Parent), Name);
  E->setFrame(true);
  E->AutoSelect = true;
  E->setGeometry(X, Y, W, 21);
  return E;
}

QRadioButton* Radio(QWidget* Parent, const char* Name, const char* Caption, int X, int Y, int W) {
  auto* R = Named(new QRadioButton(QString::fromUtf8(Caption), Parent), Name);
  R->setGeometry(X, Y, W, 17);
  return R;
}

// One captioned edit of a column: where the edit is kept, its name and its caption.
struct TEditRow {
  // Address of the dialog's member pointer; EditRows stores the new edit through it.
  ui::TEdit** Edit;
  const char* Name;
  const char* Caption;
  // The two flags are given by position, so a password row has to spell out false for ReadOnly
  // before its true.
  bool ReadOnly = false;
  bool Password = false;
};

// Captioned edits one under the other, 30 pixels apart from Y: the captions at the group's left, the
// edits from EditX to its right margin.
void EditRows(QWidget* Group, std::initializer_list<TEditRow> Rows, int Y, int CaptionWidth, int EditX) {
  // Each edit ends at x = 400 whatever its start: with EditX 90 it is 310 wide, which leaves 16
  // pixels in a group 416 wide.
  for (const TEditRow& R : Rows) {
    // Four pixels down puts the 14-pixel caption about midway beside the 21-pixel edit.
    Label(Group, R.Caption, 12, Y + 4, CaptionWidth);
    *R.Edit = Edit(Group, R.Name, EditX, Y, 400 - EditX);
    (*R.Edit)->setReadOnly(R.ReadOnly);
    if (R.Password) (*R.Edit)->SetPasswordChar('*');
    Y += 30;
  }
}

// Raises the visible rows to the number of entries, as Qt's default of ten would make the 17
// transitions scroll. Adding the first item to an empty combo box also selects it, so a new one
// stands at index 0.
QComboBox* Combo(QWidget* Parent, const char* Name, const char* const* Items, size_t Count, int X, int Y, int W) {
  auto* C = Named(new QComboBox(Parent), Name);
  for (size_t I = 0; I < Count; ++I) C->addItem(QString::fromUtf8(Items[I]));
  C->setGeometry(X, Y, W, 21);
  C->setMaxVisibleItems(int(Count));
  return C;
}

QListWidget* CheckList(QWidget* Parent, const char* Name, const char* const* Items, size_t Count, int X, int Y, int W,
                       int H) {
  auto* L = Named(new QListWidget(Parent), Name);
  for (size_t I = 0; I < Count; ++I) {
    // Passing the list as the parent appends the item and makes the list its owner.
    auto* Item = new QListWidgetItem(QString::fromUtf8(Items[I]), L);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Qt draws no box for an item until it has a check state, so even the unticked state must be
    // set.
    Item->setCheckState(Qt::Unchecked);
  }
  L->setGeometry(X, Y, W, H);
  return L;
}

// Works on a copy of the palette and sets it back. Without a colour group, setColor changes the
// active, inactive and disabled groups alike, so the colour also shows while the control is
// disabled.
void SetInputColour(QWidget* W, ui::TColor Colour) {
  QPalette P = W->palette();
  P.setColor(QPalette::Base, ui::ToQColor(Colour));
  W->setPalette(P);
}

// The comma-separated addresses of an edit; blanks around an address and empty entries go.
std::vector<std::string> SplitAtCommas(const std::string& Text) {
  // For "x , ,y" the pieces are "x ", " " and "y"; trimming leaves "x", nothing and "y", so the
  // result is x and y. Empty text gives an empty list.
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start <= Text.size()) {
    // The last piece has no comma after it and runs to the end of the text; Start then becomes
    // size + 1, which ends the loop.
    size_t End = Text.find(',', Start);
    if (End == std::string::npos) End = Text.size();
    // A and B close in on the piece from both sides. One of blanks only ends with A equal to B and
    // is dropped below.
    size_t A = Start, B = End;
    while (A < B && (Text[A] == ' ' || Text[A] == '\t')) ++A;
    while (B > A && (Text[B - 1] == ' ' || Text[B - 1] == '\t')) --B;
    if (B > A) Out.push_back(Text.substr(A, B - A));
    Start = End + 1;
  }
  return Out;
}

// Empty text gives no lines, where split alone would give one empty string. A closing line break
// ends the last line rather than starting another: "a\nb\n" splits into "a", "b" and "", and the
// last is removed. Blank lines in between are kept.
std::vector<std::string> Lines(const QString& Text) {
  std::vector<std::string> Out;
  if (Text.isEmpty()) return Out;
  for (const QString& L : Text.split(QLatin1Char('\n'))) Out.push_back(L.toStdString());
  if (Text.endsWith(QLatin1Char('\n'))) Out.pop_back();
  return Out;
}

// The key-press filter of the two number edits: what a typed character may be.
bool DigitKey(char16_t C) { return C >= u'0' && C <= u'9'; }

}  // namespace

// findChildren goes down through nested groups as well. A child disabled by its own
// setEnabled(false) stays so when its parent is enabled again, hence the call on each child in
// both directions. It replaces any enabled state a child had been given singly.
void SwitchGroup(QWidget* Group, bool On) {
  Group->setEnabled(On);
  for (QWidget* W : Group->findChildren<QWidget*>()) {
    W->setEnabled(On);
    if (qobject_cast<QLineEdit*>(W) != nullptr || qobject_cast<QComboBox*>(W) != nullptr)
      SetInputColour(W, On ? ui::clWindow : ui::clInactiveBorder);
  }
}

// Component is null throughout, so nothing called from here may need the data; FormShow brings it
// in later.
TvnPDFSettingsDlg::TvnPDFSettingsDlg(QWidget* Owner) : TvnBaseDlg(Owner) {
  setObjectName("vnPDFSettingsDlg");
  setWindowTitle("Document Settings and Preferences");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  Font.Name = "MS Sans Serif";
  Font.PixelHeight = 11;
  setFont(Font.ToQFont());
  // The width is the 440 pixels of the tab control plus 8 on either side. Below it, the buttons
  // run from 446 to 471.
  SetClientSize(456, 480);
  // Made in the order a user tabs through them.
  BuildPages();
  // The control members have no value until their Build method runs. The pages must exist before
  // their contents, and all controls before ConnectEvents and FormCreate, which use them.
  BuildGeneralPage();
  BuildSecurityPage();
  BuildViewPage();
  BuildEmailPage();
  BuildCompressPage();
  BuildButtons();
  ConnectEvents();
  FormCreate();
}

void TvnPDFSettingsDlg::BuildPages() {
  pcSettings = Named(new QTabWidget(this), "pcSettings");
  pcSettings->setGeometry(8, 8, 440, 430);
  // Creates the page without a parent; addTab places it inside the tab control, which owns it from
  // then on.
  const auto Page = [this](const char* Name, const char* Caption) {
    auto* P = Named(new QWidget, Name);
    pcSettings->addTab(P, QString::fromUtf8(Caption));
    return P;
  };
  tsDocInfo = Page("tsDocInfo", "General");
  tsSecurity = Page("tsSecurity", "Security");
  tsView = Page("tsView", "View");
  tsEmailDoc = Page("tsEmailDoc", "Email");
  tsCompress = Page("tsCompress", "Compress");
}

void TvnPDFSettingsDlg::BuildGeneralPage() {
  chkOpenAfterSave = CheckBox(tsDocInfo, "chkOpenAfterSave", "Open After Save", 12, 12, 200);
  // FormShow does not touch this box, so OK stores true unless the user has cleared it.
  chkOpenAfterSave->setChecked(true);
  gbDocInfo = Group(tsDocInfo, "gbDocInfo", "Document Information", 8, 40, 416, 272);
  // Eight rows from 24, 30 apart, put the last edit at 234 to 255, inside the group's 272 pixels.
  // Another row would need a taller group.
  EditRows(gbDocInfo,
           {{&edtTitle, "edtTitle", "Title:"},
            {&edtDocSubject, "edtDocSubject", "Subject:"},
            {&edtAuthor, "edtAuthor", "Author:"},
            {&edtKeywords, "edtKeywords", "Keywords:"},
            {&edtCreator, "edtCreator", "Creator:", true},
            {&edtProducer, "edtProducer", "Producer: ", true},
            {&edtVersion, "edtVersion", "PDF Version:", true},
            {&edtNoPages, "edtNoPages", "No. of Pages:", true}},
           24, 90, 104);
}

void TvnPDFSettingsDlg::BuildSecurityPage() {
  chkEnableEncryption = CheckBox(tsSecurity, "chkEnableEncryption", "Encrypt Document ", 12, 12, 200);
  gbEncryption = Group(tsSecurity, "gbEncryption", "", 8, 40, 416, 352);
  EditRows(gbEncryption,
           {{&edtOwnerPassword, "edtOwnerPassword", "Owner Password:", false, true},
            {&edtConfirmOwnerPassword, "edtConfirmOwnerPassword", "Confirm Owner Password:", false, true},
            {&edtUserPassword, "edtUserPassword", "User Password:", false, true},
            {&edtConfirmUserPassword, "edtConfirmUserPassword", "Confirm User Password:", false, true}},
           20, 140, 156);
  // Radio buttons with the same parent exclude each other, so this pair has a group box of its
  // own.
  rgEncryptionLevel = Group(gbEncryption, "rgEncryptionLevel", "", 12, 146, 120, 70);
  rb40Bit = Radio(rgEncryptionLevel, "rb40Bit", "40 Bit", 10, 18, 100);
  rb128Bit = Radio(rgEncryptionLevel, "rb128Bit", "128 Bit", 10, 42, 100);
  rb40Bit->setChecked(true);
  gbUserPermissions = Group(gbEncryption, "gbUserPermissions", "User Permissions", 144, 146, 256, 190);
  chklstUserPermissions = CheckList(gbUserPermissions, "chklstUserPermissions", kUserPermissions,
                                    std::size(kUserPermissions), 10, 20, 236, 160);
}

void TvnPDFSettingsDlg::BuildViewPage() {
  Label(tsView, "Page Layout", 12, 14, 100);
  cbPageLayout = Combo(tsView, "cbPageLayout", kPageLayouts, std::size(kPageLayouts), 120, 10, 180);
  Label(tsView, "Page Mode", 12, 42, 100);
  cbPageMode = Combo(tsView, "cbPageMode", kPageModes, std::size(kPageModes), 120, 38, 180);
  // Made between the combo boxes and the viewer preferences to keep the tab order running down the
  // page.
  BuildPresentationGroup();
  gbViewerPreferences = Group(tsView, "gbViewerPreferences", "Viewer Preferences", 8, 264, 416, 128);
  chklstViewerPreferences = CheckList(gbViewerPreferences, "chklstViewerPreferences", kViewerPreferences,
                                      std::size(kViewerPreferences), 10, 20, 396, 100);
}

void TvnPDFSettingsDlg::BuildPresentationGroup() {
  gbPresentationMode = Group(tsView, "gbPresentationMode", "Presentation Mode", 8, 68, 416, 190);
  Label(gbPresentationMode, "Page Transition Effect:", 12, 24, 140);
  cbPageTransitionEffect = Combo(gbPresentationMode, "cbPageTransitionEffect", kTransitionEffects,
                                 std::size(kTransitionEffects), 156, 20, 244);
  Label(gbPresentationMode, "Page Transition Duration:", 12, 52, 140);
  edtDur = Edit(gbPresentationMode, "edtDur", 156, 48, 40);
  Label(gbPresentationMode, "Secs", 202, 52, 40);
  // As the common parent of the two radio buttons, this group makes them exclusive.
  gbPresentationPageRange =
      Group(gbPresentationMode, "gbPresentationPageRange", "Presentation Page range", 8, 78, 400, 104);
  rbAllPages = Radio(gbPresentationPageRange, "rbAllPages", "All Pages", 10, 20, 120);
  rbAllPages->setChecked(true);
  rbPages = Radio(gbPresentationPageRange, "rbPages", "Pages:", 10, 46, 64);
  edtPresentationPages = Edit(gbPresentationPageRange, "edtPresentationPages", 78, 44, 310);
  auto* Hint = Label(gbPresentationPageRange,
                     "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12", 10, 70, 380);
  // With automatic sizing off, the label keeps the size given below: 28 pixels, two lines of 14,
  // for the wrapped text.
  Hint->AutoSize = false;
  Hint->WordWrap = true;
  Hint->resize(380, 28);
}

void TvnPDFSettingsDlg::BuildEmailPage() {
  chkEmailAfterSave = CheckBox(tsEmailDoc, "chkEmailAfterSave", "Email After Save", 12, 12, 200);
  // The page is split into three groups without captions, which chkEmailAfterSaveClick switches
  // together. They follow one another with 4 pixels between: 36 to 140, 144 to 278, 282 to 392.
  gbConnection = Group(tsEmailDoc, "gbConnection", "", 8, 36, 416, 104);
  EditRows(gbConnection,
           {{&edtHost, "edtHost", "Host:"},
            {&edtUserID, "edtUserID", "UserID:"},
            {&edtPassword, "edtPassword", "Password:", false, true}},
           14, 70, 84);
  gbAddresses = Group(tsEmailDoc, "gbAddresses", "", 8, 144, 416, 134);
  EditRows(
      gbAddresses,
      {{&edtTo, "edtTo", "To:"}, {&edtCC, "edtCC", "CC:"}, {&edtBCC, "edtBCC", "BCC:"}, {&edtFrom, "edtFrom", "From:"}},
      14, 70, 84);
  gbMessage = Group(tsEmailDoc, "gbMessage", "", 8, 282, 416, 110);
  Label(gbMessage, "Subject:", 12, 18, 70);
  edtSubject = Edit(gbMessage, "edtSubject", 84, 14, 316);
  Label(gbMessage, "Message:", 12, 44, 70);
  memoBody = Named(new ui::TMemo(gbMessage), "memoBody");
  memoBody->setGeometry(84, 42, 316, 60);
}

void TvnPDFSettingsDlg::BuildCompressPage() {
  chkCompressDoc = CheckBox(tsCompress, "chkCompressDoc", "Compress Document", 12, 12, 200);
  // Ticking in code fires no click, so the group below does not follow by itself; FormShow calls
  // the handler for that.
  chkCompressDoc->setChecked(true);
  gbCompType = Group(tsCompress, "gbCompType", "", 8, 40, 416, 80);
  Label(gbCompType, "Compression Type", 12, 22, 130);
  cbCompType = Combo(gbCompType, "cbCompType", kCompTypes, std::size(kCompTypes), 150, 18, 160);
  Label(gbCompType, "Compression Level", 12, 50, 130);
  cbCompLevel = Combo(gbCompType, "cbCompLevel", kCompLevels, std::size(kCompLevels), 150, 46, 160);
}

void TvnPDFSettingsDlg::BuildButtons() {
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnOK->setGeometry(292, 446, 75, 25);
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnCancel->setGeometry(373, 446, 75, 25);
}

void TvnPDFSettingsDlg::ConnectEvents() {
  // User actions only (clicked, activated), as the form's events fire: values set in code fire none.
  connect(chkEnableEncryption, &QCheckBox::clicked, this, [this] { chkEnableEncryptionClick(); });
  connect(chkEmailAfterSave, &QCheckBox::clicked, this, [this] { chkEmailAfterSaveClick(); });
  connect(chkCompressDoc, &QCheckBox::clicked, this, [this] { chkCompressDocClick(); });
  connect(rbAllPages, &QRadioButton::clicked, this, [this] { rbAllPagesClick(); });
  connect(rbPages, &QRadioButton::clicked, this, [this] { rbPagesClick(); });
  connect(cbPageTransitionEffect, &QComboBox::activated, this, [this] { PageTransitionOrLayoutChange(); });
  connect(cbPageLayout, &QComboBox::activated, this, [this] { PageTransitionOrLayoutChange(); });
  connect(cbCompType, &QComboBox::activated, this, [this] { cbCompTypeChange(); });
  // The data is stored first, so it is already complete when the modal result says OK.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    btnOKClick();
    SetModalResult(ui::mrOk);
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(ui::mrCancel); });
  // The two number edits take only the characters they hold (eventFilter).
  edtDur->installEventFilter(this);
  // A filter installed on an edit sees its events before the edit does, which lets eventFilter
  // hold back a key.
  edtPresentationPages->installEventFilter(this);
}

TvnPDFSettingsDlg::~TvnPDFSettingsDlg() = default;

// Defaults that need no data. The encryption and compression groups start switched off; FormShow
// sets both again each time it runs.
void TvnPDFSettingsDlg::FormCreate() {
  cbPageLayout->setCurrentIndex(0);
  cbPageMode->setCurrentIndex(0);
  cbPageTransitionEffect->setCurrentIndex(0);
  rb40Bit->setChecked(true);
  SwitchGroup(gbEncryption, false);
  SwitchGroup(gbCompType, false);
}

void TvnPDFSettingsDlg::showEvent(QShowEvent* Event) {
  TvnBaseDlg::showEvent(Event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Loading again then would throw away what the user has entered.
  if (Event->spontaneous()) return;
  if (const QScreen* S = screen()) {
    // The available area leaves out task bars and may not start at 0,0. With 1920 x 1040 from 0,0,
    // the 456 x 480 window goes to 732,280.
    const QRect A = S->availableGeometry();
    move(A.x() + (A.width() - width()) / 2, A.y() + (A.height() - height()) / 2);
  }
  FormShow();
}

// Copies the data into the controls and resets the choices that depend on one another. Without a
// Component the document edits stay as they are, and the e-mail box and viewer preferences are
// unticked.
void TvnPDFSettingsDlg::FormShow() {
  pcSettings->setCurrentWidget(tsDocInfo);
  if (Component != nullptr) {
    edtTitle->SetText(Component->Title);
    edtDocSubject->SetText(Component->Subject);
    edtAuthor->SetText(Component->Author);
    edtCreator->SetText(Component->Creator);
    edtKeywords->SetText(Component->Keywords);
    edtProducer->SetText(Component->About);
    edtNoPages->SetText(std::to_string(Component->PageCount));
  }
  chkCompressDoc->setChecked(true);
  // setChecked does not emit clicked, so the handler is called by hand to switch the group to
  // match the box. The same goes for the e-mail box below.
  chkCompressDocClick();
  cbCompType->setCurrentIndex(0);
  cbCompLevel->setCurrentIndex(1);
  chkEnableEncryption->setChecked(false);
  // Switches the group directly: chkEnableEncryptionClick would show its message here whenever
  // there is no Component or the user is not the owner.
  SwitchGroup(gbEncryption, false);
  chkEmailAfterSave->setChecked(Component != nullptr && Component->EMailAfterSave);
  chkEmailAfterSaveClick();
  edtDur->SetText("1");
  for (int I = 0; I < chklstViewerPreferences->count(); ++I)
    chklstViewerPreferences->item(I)->setCheckState(
        Component != nullptr && Component->ViewerPreferences[size_t(I)] ? Qt::Checked : Qt::Unchecked);
}

// Only an owner gets the group switched. Clicked arrives after the box has changed, so for anyone
// else, or without a Component, the tick has to be taken back after the message. Doing that in
// code fires no second click.
void TvnPDFSettingsDlg::chkEnableEncryptionClick() {
  if (Component != nullptr && Component->IsOwner) {
    SwitchGroup(gbEncryption, chkEnableEncryption->isChecked());
    return;
  }
  ShowMsgBox(this, "Only the owner can change the encryption settings", "", 0x40);
  chkEnableEncryption->setChecked(false);
}

void TvnPDFSettingsDlg::chkEmailAfterSaveClick() {
  const bool On = chkEmailAfterSave->isChecked();
  for (QGroupBox* G : {gbConnection, gbAddresses, gbMessage}) SwitchGroup(G, On);
}

// "All Pages" and a list of pages exclude each other, so choosing the first empties the edit.
void TvnPDFSettingsDlg::rbAllPagesClick() {
  if (rbAllPages->isChecked()) edtPresentationPages->clear();
}

void TvnPDFSettingsDlg::rbPagesClick() {
  edtPresentationPages->setEnabled(true);
  SetInputColour(edtPresentationPages, ui::clWhite);
}

// Any transition but "None" forces the layout to "Single Page". Since both combo boxes call this,
// picking "One Column" while "Dissolve" (index 13) is set springs back to index 1. Setting the
// index in code does not emit activated, so this does not call itself.
void TvnPDFSettingsDlg::PageTransitionOrLayoutChange() {
  if (cbPageTransitionEffect->currentIndex() > 0) cbPageLayout->setCurrentIndex(1);
}

void TvnPDFSettingsDlg::chkCompressDocClick() { SwitchGroup(gbCompType, chkCompressDoc->isChecked()); }

// Run-length has no level to choose: the level goes to "None" and is locked. Changing back to
// "Flate" unlocks it and selects "Maximum", not the level chosen before.
void TvnPDFSettingsDlg::cbCompTypeChange() {
  const bool RunLength = cbCompType->currentText() == "Runlength";
  cbCompLevel->setEnabled(!RunLength);
  cbCompLevel->setCurrentIndex(RunLength ? 0 : 3);
}

void TvnPDFSettingsDlg::btnOKClick() {
  if (Component == nullptr) return;
  Component->OpenAfterSave = chkOpenAfterSave->isChecked();
  // Without the tick only the flag is cleared; the EMailInfo already in the data stays as it was.
  if (!chkEmailAfterSave->isChecked()) {
    Component->EMailAfterSave = false;
    return;
  }
  Component->EMailAfterSave = true;
  // A reference, so the assignments below go straight into the caller's data.
  TPDFSettingsEMail& M = Component->EMailInfo;
  M.Host = edtHost->Text();
  M.UserID = edtUserID->Text();
  M.Password = edtPassword->Text();
  M.Body = Lines(memoBody->toPlainText());
  M.FromAddress = edtFrom->Text();
  M.Subject = edtSubject->Text();
  M.RecipientList = SplitAtCommas(edtTo->Text());
  M.CCList = SplitAtCommas(edtCC->Text());
  M.BCCList = SplitAtCommas(edtBCC->Text());
}

// Returning true swallows the key, returning false lets the edit handle it. Events other than key
// presses in the two number edits go to the base class.
bool TvnPDFSettingsDlg::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::KeyPress || (Watched != edtDur && Watched != edtPresentationPages))
    return TvnBaseDlg::eventFilter(Watched, Event);
  const QString Text = static_cast<QKeyEvent*>(Event)->text();
  // Keys that type nothing (arrows, Delete, Tab, Enter) are not typed characters: they pass.
  if (Text.size() != 1) return false;
  const char16_t C = Text[0].unicode();
  // Backspace skips the character test but still counts as editing, so in the pages edit it
  // selects "Pages" below. Other control characters and 0x7F pass without touching the radio
  // buttons.
  if (C != 0x08) {
    if (C < 0x20 || C == 0x7F) return false;
    // Both edits take digits; the comma and the hyphen pass only in the pages edit. So "5-12" can
    // be typed there, while the duration edit drops the hyphen.
    const bool Pages = Watched == edtPresentationPages;
    if (!DigitKey(C) && !(Pages && (C == u',' || C == u'-'))) return true;
  }
  // Typing a page list implies "Pages". Because setChecked emits no clicked, rbAllPagesClick does
  // not run and cannot clear the text being typed.
  if (Watched == edtPresentationPages) {
    rbPages->setChecked(true);
    rbAllPages->setChecked(false);
  }
  return false;
}

// Component must be set before ShowModal, since the show event reads it. The window and its
// controls are destroyed on return, while the results stay in Data. The hook is tested first
// because calling an empty std::function throws.
int32_t ShowPDFSettingsDialog(TPDFSettingsData& Data, QWidget* Owner) {
  TvnPDFSettingsDlg Dlg(Owner);
  Dlg.Component = &Data;
  if (SettingsDlgShownHook) SettingsDlgShownHook(Dlg);
  return Dlg.ShowModal();
}

}  // namespace app
