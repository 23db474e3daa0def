/*
 * Builds and runs the borderless main window: caption bar, help menu, document rows, tools and
 * progress panel. The constructor makes and skins the controls; a timer started at its end then
 * starts the engine, loads the resources and wires the callbacks of Support and Tools, after which
 * files arrive as posted messages. Busy and progress calls from Support drive the progress panel,
 * while Closable and CancelRequested carry state between running work, Cancel and closing.
 * Questions about a row answer through their Accept argument, and a close must pass FormCloseQuery
 * before its event is accepted.
 */
#include "app/shell/ui/MainForm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "app/shell/controls/GradientShape.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/controls/TextWidth.h"
#include "app/shell/core/ExeInfo.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/host/ExchComm.h"
#include "app/shell/host/HostLink.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/Messages.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/shell/ui/KeyNames.h"
#include "app/shell/ui/MessageBox.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/ToolBar.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/editor/EditorResources.h"
#include "app/workspace/editor/OpenPage.h"
#include "app/workspace/pages/PageActions.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/save/DocumentSave.h"
#include "app/workspace/save/RowSave.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileNames.h"
#include "platform/win32/registry/Registry.h"
#include "quillmark/Version.h"

namespace app {

namespace ui = platform::ui;
namespace win32 = platform::win32;

namespace {
// The size the fixed layout is drawn for. resizeEvent also takes its bottom distances from the
// height: 556 - 476 = 80 below the rows and 556 - 482 = 74 from the top of the tools to the
// window's edge.
constexpr int32_t kClientWidth = 730, kClientHeight = 556;
constexpr int32_t kMinWidth = 700, kMinHeight = 430;
// Width of the progress panel while its Cancel part is hidden; procPanelWidth_ is the full width.
constexpr int32_t kNarrowPanelWidth = 262;
// Also the mark of a known task bar: a cbSize of 0 in TaskBarData means that none was found.
constexpr uint32_t kAppBarDataSize = 36;
}  // namespace

// Builds everything that needs no running message loop. The engine, the resources and the
// workspace callbacks wait for StartTimerExecute.
TMainFrm::TMainFrm(std::vector<std::string> Params, QWidget* Owner) : TForm(Owner), params_(std::move(Params)) {
  setObjectName("MainFrm");
  InstallKeyNames();
  SetBorderless(true);
  // Keeps this a top-level window even when an Owner is given; Qt would otherwise embed a child
  // widget in its parent.
  setWindowFlag(Qt::Window);
  Color = 0xE1FFFF;  // clInfoBk
  // The frame sizes the window; the minimum raises a smaller width or height to it.
  setMinimumSize(kMinWidth, kMinHeight);
  // Qt holds back the resize event of a hidden widget until it is shown. resizeEvent uses the
  // panels without testing them, so the form must not be shown before the constructor has made
  // them all.
  resize(kClientWidth, kClientHeight);
  TaskBarData.cbSize = kAppBarDataSize;
  // Remembered as the fallback for AdjustToTaskBar, for when a later query fails. A failure here
  // clears the record, cbSize included.
  if (!ui::SHAppBarMessage(ui::ABM_GETTASKBARPOS, TaskBarData)) TaskBarData = {};
  setWindowTitle(QString::fromUtf8(quillmark::kProductTitle));

  // Made in this order: it is the order of their tab stops and of their stacking.
  BuildCaptionBar();
  BuildHelpMenu();
  PnComp = new ui::TPanel(ToolBarPager);
  PnComp->setObjectName("PnComp");
  PnComp->setGeometry(6, 37, 718, 439);
  PnTools = new ui::TPanel(ToolBarPager);
  PnTools->setObjectName("PnTools");
  PnTools->setGeometry(6, 482, 718, 68);
  BuildProgressPanel();
  // The current row's band until a skin gives the styler's caption colours.
  if (RowColor == 0 && RowColorTo == 0) {
    RowColor = 0xF0D9C2;
    RowColorTo = ui::clWhite;
  }
  // Support and Tools are children of their panels, and resizeEvent keeps each as large as its
  // panel.
  Support = new TKQSupport(PnComp);
  Support->setObjectName("PnCompSupp");
  Tools = new TPDFTools(PnTools);
  Tools->setObjectName("PnTools_Tools");
  Tools->resize(PnTools->size());
  Closable = true;
  // Texts and skin come after all controls exist: UpdateTexts and ApplySkin use the menu items,
  // labels and panels without testing for null.
  RegisterLanguageControl(this);
  UpdateTexts();
  ApplySkin();

  ConnectProgram();
}

// The window's caption: the program's icon (its menu), the help button and the version.
void TMainFrm::BuildCaptionBar() {
  ToolBarPager = new ui::TAdvToolBarPager(this);
  ToolBarPager->setObjectName("ToolBarPager");
  ToolBarPager->CaptionHeight = 30;
  ToolBarPager->Caption = std::string(" ") + quillmark::kProductTitle;
  ToolBarPager->ToolBarStyler = &StylerOffice;
  ToolBarPager->SetCaptionButtons(true, true, true);
  ImgIcon = new TVeskImageAdv(ToolBarPager);
  ImgIcon->setObjectName("ImgIcon");
  ImgIcon->setGeometry(0, 0, 32, 32);
  ImgIcon->Center = true;
  ImgIcon->setCursor(Qt::PointingHandCursor);
  ui::TPicture Icon;
  Icon.LoadFromFile(ImagesFolder + "QMD_PDFIcon24.png");
  ImgIcon->SetAdvNormalPic(Icon);
  LblVersion = new ui::TLabel(ToolBarPager);
  LblVersion->setObjectName("LblVersion");
  LblVersion->AutoSize = false;
  LblVersion->Alignment = ui::TAlignment::taRightJustify;
  LblVersion->Transparent = true;
  // The version label gets no place here; resizeEvent puts it beside the caption buttons, whose
  // width it has to ask for.
  LblVersion->SetCaption(TExeInfo().FileVersion);
  BtHelp = new ui::TAdvGlowButton(ToolBarPager);
  BtHelp->setObjectName("BtHelp");
  BtHelp->setGeometry(52, 7, 67, 18);
  BtHelp->OnClick = [this](ui::TAdvGlowButton*) { MenuHelpClick(); };
  // The icon has no click handler of its own: eventFilter sees the mouse release and opens the
  // menu.
  ImgIcon->installEventFilter(this);
}

// The help menu: help, the languages, the annotations switch.
void TMainFrm::BuildHelpMenu() {
  HelpPopupMenu = new QMenu(this);
  HelpPopupMenu->setObjectName("HelpPopupMenu");
  MenuItemHelp = HelpPopupMenu->addAction(QString());
  MenuItemHelp->setObjectName("MenuItemHelp");
  MenuItemHelp->setShortcut(QKeySequence(Qt::Key_F1));
  MenuItemHelp->setEnabled(false);  // until the texts are set
  addAction(MenuItemHelp);          // F1 works in the window too
  connect(MenuItemHelp, &QAction::triggered, this, [this] { MenuHelpClick(); });
  MenuItemLngs = HelpPopupMenu->addMenu(QString());
  MenuItemLngs->setObjectName("MenuItemLngs");
  // An item's text is the bare language code, and MenuItemLangClick and UpdateLanguageChecks read
  // the code back from that text. Showing a longer language name here would break both.
  for (const std::string& Code : LanguageList) {
    QAction* Item = MenuItemLngs->addAction(ui::ToQString(Code));
    Item->setObjectName(ui::ToQString("MenuItem" + Code));
    Item->setCheckable(true);
    connect(Item, &QAction::triggered, this, [this, Item] { MenuItemLangClick(Item); });
  }
  MenuItemAnno = HelpPopupMenu->addAction(QString());
  MenuItemAnno->setObjectName("MenuItemAnno");
  // No handler is tied to this switch: SupportOpenPage reads its check mark each time a page is
  // opened.
  MenuItemAnno->setCheckable(true);
}

// The panel shown while a document is worked on: its step, a progress bar, the pages, the time
// left and Cancel.
void TMainFrm::BuildProgressPanel() {
  // The panel starts hidden at its full width. Its position is set by resizeEvent, which centres
  // it in the window.
  PnProc = new ui::TPanel(ToolBarPager);
  PnProc->setObjectName("PnProc");
  PnProc->resize(procPanelWidth_, 75);
  PnProc->hide();
  ProcBack = new TKQGShape(PnProc);
  ProcBack->setObjectName("PnProc_Back");
  ProcBack->setGeometry(0, 0, PnProc->width(), PnProc->height());
  // Keeps the gradient behind the panel's other children, which would be covered by it otherwise.
  ProcBack->lower();
  ShProc = new ui::TShape(PnProc);
  ShProc->setObjectName("ShProc");
  ShProc->Shape = ui::TShapeType::stRoundRect;
  ShProc->setGeometry(245, 13, 52, 52);
  ImgProc = new ui::TImage(PnProc);
  ImgProc->setGeometry(7, 12, 48, 48);
  ImgProc->Picture.LoadFromFile(ImagesFolder + "QMD_Processing95.png");
  ImgProc->Stretch = true;
  LblInfo = new ui::TLabel(PnProc);
  LblInfo->setObjectName("LblInfo");
  LblInfo->move(62, 16);
  LblInfo->Transparent = true;
  AdvPBar = new ui::TAdvProgressBar(PnProc);
  AdvPBar->setGeometry(62, 31, 182, 18);
  LblPgs = new ui::TLabel(PnProc);
  LblPgs->setObjectName("LblPgs");
  LblPgs->AutoSize = false;
  LblPgs->Alignment = ui::TAlignment::taRightJustify;
  LblPgs->Transparent = true;
  // Its right edge keeps clear of the Cancel shape: a count of thousands of pages ran into it.
  LblPgs->setGeometry(ShProc->x() - 6 - 120, 16, 120, 14);
  LblETA = new ui::TLabel(PnProc);
  LblETA->setObjectName("LblETA");
  LblETA->AutoSize = false;
  LblETA->Transparent = true;
  // Tall enough for two lines: SupportProgress writes a heading, a line break and the time.
  LblETA->setGeometry(62, 48, 182, 25);
  ImgCancel = new ui::TImage(PnProc);
  ImgCancel->setObjectName("ImgCancel");
  ImgCancel->setGeometry(255, 16, 32, 32);
  ImgCancel->Picture.LoadFromFile(ImagesFolder + "QMD_Cancel32.png");
  // The release on this picture reaches BtCancelClick through eventFilter; the shape and the label
  // around it take no clicks.
  ImgCancel->installEventFilter(this);
  LblCancel = new ui::TLabel(PnProc);
  LblCancel->Transparent = true;
  LblCancel->move(250, 50);
}

// The program's ties to the window: its errors, its messages, the host's files and the start-up
// timer.
void TMainFrm::ConnectProgram() {
  // Under an application object of another class the cast gives null and errors are not routed to
  // AppException.
  if (auto* Application = dynamic_cast<ui::TApplication*>(QCoreApplication::instance()))
    Application->OnException = [this](const std::exception_ptr& Error) { AppException(Error); };
  // The handle stands for this window in posted messages. StartTimerExecute posts the command line
  // to it, and the destructor must give it back because the receiver holds this.
  handle_ = win32::RegisterMessageReceiver(
      [this](win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) { return Receive(Msg, WParam, LParam); });
  // A host's file is posted to Support's handle, not opened on the spot, so it is taken up from
  // the message queue, outside the host's call.
  HostFileSink = [this](const std::string& FileName) {
    win32::PostMessageText(Support->Handle(), WM_KQ_HOSTFILE, CheckValueOf(WM_KQ_HOSTFILE), FileName);
  };
  // The first tick runs StartTimerExecute, which switches the timer off, so the half second is a
  // delay and not a period.
  StartTimer.SetInterval(500);
  StartTimer.OnTimer = [this](ui::TTimer*) { StartTimerExecute(); };
  StartTimer.SetEnabled(true);
}

// Cuts the ties that outlive the window before its members go. The error handler and the host sink
// hold this, so a call after destruction would reach a dead object.
TMainFrm::~TMainFrm() {
  if (auto* Application = dynamic_cast<ui::TApplication*>(QCoreApplication::instance()))
    Application->OnException = nullptr;
  StartTimer.SetEnabled(false);
  HostFileSink = nullptr;
  ProgressMethod = nullptr;
  win32::UnregisterMessageReceiver(handle_);
  UnregisterLanguageControl(this);
}

namespace {

// What the error box says of a failure: its own message, or for memory running out (whose message
// is the library's type name) and for a work file that could not be made the program's sentence.
std::string FailureText(const std::exception_ptr& Error) {
  // Rethrowing is the way to learn the type behind an exception_ptr. bad_alloc is caught first
  // because it is itself a std::exception and would otherwise end in the general branch. A null
  // pointer and types outside std::exception fall through to ExceptionText.
  try {
    if (Error) std::rethrow_exception(Error);
  } catch (const std::bad_alloc&) {
    return LanguageText(3038, "There is not enough memory to finish this.");
  } catch (const std::exception& E) {
    return ExceptionMessage(E);
  } catch (...) {
  }
  return ui::ExceptionText(Error);
}

}  // namespace

void TMainFrm::AppException(const std::exception_ptr& Error) {
  ShowMsgBox(this, FailureText(Error), ErrorCaption(), 16);
}

// Puts every fixed text of the window into the language in force. It can run again at any time,
// since it only overwrites captions and states.
void TMainFrm::UpdateTexts() {
  // Qt's own dialogs (the file dialogs' columns and questions) follow the language in force.
  ui::UseQtLanguage(CurrentLanguage);
  LblCancel->SetCaption(LanguageText(3, "Cancel"));
  DefaultDocumentName = LanguageText(90, "Untitled");
  MenuItemHelp->setText(ui::ToQString(LanguageText(80, "Help")));
  MenuItemAnno->setText(ui::ToQString(LanguageText(82, "Annotations")));
  MenuItemLngs->setTitle(ui::ToQString(LanguageText(81, "Language")));
  // Help is offered only when the language has a help file.
  MenuItemHelp->setEnabled(GetHelpFileName(CurrentLanguage));
  UpdateLanguageChecks();
  // The button copies the menu item's text and enabled state, so it must come after both are set.
  BtHelp->Caption = MenuItemHelp->text().toStdString();
  BtHelp->setEnabled(MenuItemHelp->isEnabled());
  BtHelp->update();
}

// Checks exactly the item whose code is in force. The '&' is removed first because it can stand in
// a menu text as the mnemonic mark and is no part of the code.
void TMainFrm::UpdateLanguageChecks() {
  for (QAction* Item : MenuItemLngs->actions())
    Item->setChecked(Item->text().remove('&').toStdString() == CurrentLanguage);
}

void TMainFrm::MenuHelpClick() {
  if (AppBusy) return;
  // The window may be gone when the opener ends.
  QPointer<TMainFrm> Self(this);
  // The callback receives the reason when help could not be shown.
  ShowHelp(CurrentLanguage, [Self](const std::string& Why) {
    if (Self) ShowMsgBox(Self, Why, ErrorCaption(), 16);
  });
}

void TMainFrm::ImgIconClick() {
  if (!AppBusy) HelpPopupMenu->popup(mapToGlobal(QPoint(6, 34)));
}

// Clicking a checkable item flips its own mark, so the marks of all languages are set again after
// a successful load; without that two could stay checked.
void TMainFrm::MenuItemLangClick(QAction* Item) {
  const std::string Code = Item->text().remove('&').toStdString();
  LoadLanguage(Code);
  if (CurrentLanguage == Code) UpdateLanguageChecks();
  // CurrentLanguage is stored, not the code clicked, so the setting names the language really in
  // force.
  WriteSetting(CurrentLanguage);
}

// Carries the skin's colours to the controls. Without a skin or its root element nothing changes,
// and the colours set at construction stay.
void TMainFrm::ApplySkin() {
  if (!Skin || !Skin->SkinRoot) return;
  // The styler comes first: the row band and the progress panel's gradient below are read from it.
  Skin->ApplyToolBarStyler(StylerOffice);
  Skin->ApplyGlowButton(*BtHelp);
  for (ui::TLabel* Label : {LblInfo, LblPgs, LblCancel, LblVersion}) Skin->ApplyLabel(*Label);
  Skin->ApplyPanel(*PnComp);
  Skin->ApplyPanel(*PnTools);
  Tools->SetColor(ui::TColor(TModuleSkin::StrToColor(Skin->SkinRoot->General().RoundedPanelColor())));
  // Read after ApplyPanel has coloured PnTools, so the progress panel matches the skinned tools.
  PnProc->Color = PnTools->Color;
  const TXMLButtonType Button = Skin->SkinRoot->Button();
  ShProc->Brush.Color = ui::TColor(TModuleSkin::StrToColor(Button.Color()));
  ShProc->Pen.Color = ui::TColor(TModuleSkin::StrToColor(Button.BorderColor()));
  // The styler's third and fourth caption colours: CaptionColor and CaptionColorHot.
  RowColor = StylerOffice.CaptionAppearance.CaptionColorHot;
  RowColorTo = ui::clWhite;
  ProcBack->SetColor(StylerOffice.CaptionAppearance.CaptionColor);
  ProcBack->SetColorTo(StylerOffice.CaptionAppearance.CaptionColorHot);
  // The skin may bring another caption font, which changes the title's width and with it the
  // indents.
  UpdateCaptionIndents();
  update();
  // findChildren goes down through all levels, so nested controls repaint as well, not just the
  // window's direct children.
  for (QWidget* Child : findChildren<QWidget*>()) Child->update();
}

// Runs once the message loop runs: wires the workspace and hands it the command line's files.
void TMainFrm::StartTimerExecute() {
  if (!StartTimer.Enabled()) return;
  // Off before messages are processed: ProcessMessages and the engine's progress calls could
  // deliver another tick and start this method a second time inside itself.
  StartTimer.SetEnabled(false);
  CancelRequested = false;
  ui::TApplication::ProcessMessages();
  ShowStartStep(LanguageText(50, "Initializing PDF Engine"));
  // The engine and its GDI+ hook come before any worker renders a page.
  if (InitEngine([this](int32_t Value) { return ProgressCallback(Value); }) == -1)
    throw platform::Exception(LanguageText(3030, "Engine initialization failure"));
  ShowStartStep(LanguageText(51, "Loading Resources"));
  // A set of bits, one per group of pictures. The tests below go in order and the first failed
  // group gives the message, even when several failed.
  const int32_t Failed = LoadResources();
  LoadEditorResources();
  if (Failed & kArrowPicturesFailed)
    throw platform::Exception(LanguageText(3031, "Error reading left/right resources"));
  if (Failed & kPinPicturesFailed) throw platform::Exception(LanguageText(3032, "Error reading liner resources"));
  if (Failed & kRowButtonPicturesFailed) throw platform::Exception(LanguageText(3033, "Error reading tools resources"));
  // Support's callbacks are set only now, with engine and pictures ready. Each passes its
  // arguments on to the method of like name, where Accept carries the user's answer back.
  Support->OnBusy = [this](QObject* Sender, bool Busy) { SupportBusy(Sender, Busy); };
  Support->OnProgress = [this](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    SupportProgress(Sender, Cancel, Count, Position);
  };
  Support->OnGetText = [this](int32_t Id, std::string& Text) { SupportGetText(Id, Text); };
  Support->OnDeletePages = [this](QObject* Row, bool Several, bool& Accept) {
    SupportDeletePages(Row, Several, Accept);
  };
  Support->OnSplit = [this](QObject* Row, bool& Accept) { SupportSplit(Row, Accept); };
  Support->OnClose = [this](QObject* Row, bool& Accept) { SupportClose(Row, Accept); };
  Support->OnSaveQuery = [this](QObject* Row, bool& Accept, uint8_t& Format, std::string& Name) {
    SupportSaveQuery(Row, Accept, Format, Name);
  };
  Support->OnSaveAs = [this](QObject* Row, bool& Accept, uint8_t& Format, std::string& Name) {
    SupportSaveAs(Row, Accept, Format, Name);
  };
  Support->OnRename = [this](QObject* Row, bool& Accept, uint8_t& Format, std::string& Name) {
    SupportRename(Row, Accept, Format, Name);
  };
  Support->OnDestroy = [this](QObject* Row, bool& Accept) { SupportDestroy(Row, Accept); };
  Tools->OnToolClick = [this](QWidget* Sender, uint8_t Tag) { ToolClick(Sender, Tag); };
  Support->OnOpenClick = [this](QObject*) { SupportOpenClick(); };
  Support->OnOpenPage = [this](QObject* Strip, int32_t Index) { SupportOpenPage(Strip, Index); };
  Support->SetBusy(nullptr, false);
  Closable = true;
  // Settings that could not be read were kept aside at start: said once, before any document loads.
  if (const win32::TRegistryNotice Notice = win32::TakeRegistryNotice(); !Notice.KeptAs.empty())
    ShowMsgBox(
        this,
        LanguageFormat(3026, "The settings file could not be read (%1): it is kept as \"%2\" and a new one is started.",
                       {Notice.Problem, Notice.KeptAs}),
        DefaultMsgBoxCaption(), 48);
  else if (!Notice.Problem.empty())
    ShowMsgBox(this,
               LanguageFormat(3027,
                              "The settings file could not be read (%1) nor kept aside: it is left as it is, and "
                              "settings are not saved.",
                              {Notice.Problem}),
               DefaultMsgBoxCaption(), 48);
  if (IsHostDriven()) {
    // Reports a completed start. State 2 also keeps EndHostLink from sending its "1" for a run
    // that ended early.
    HostSendText(1, "0");
    HostStartState = 2;
  } else {
    // Posted and not called, so that the files are taken up after this method has returned and the
    // tools are enabled. A host-driven run does not post its parameters as files.
    win32::PostMessageW(handle_, WM_KQ_COMMANDLINE, CheckValueOf(WM_KQ_COMMANDLINE), 0);
    Support->UpdateOpenButton(Support, true);
  }
  Tools->EnableItems();
}

// Turns the command line into the message that the Open tool also sends. A foreign message gives
// 0; the command-line message gives -1, whether it was used or refused for a wrong check value, a
// non-zero LParam or no parameters.
win32::LRESULT TMainFrm::Receive(win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) {
  if (Msg != WM_KQ_COMMANDLINE) return 0;
  if (WParam != CheckValueOf(WM_KQ_COMMANDLINE) || LParam != 0 || params_.empty()) return -1;
  std::string Text;
  // One name per line, each ended by CR LF: "a.pdf" and "b.pdf" become "a.pdf\r\nb.pdf\r\n".
  for (const std::string& P : params_) Text += P + "\r\n";
  win32::PostMessageText(Support->Handle(), WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), std::move(Text));
  return -1;
}

// Maps the workspace's text numbers to language ids, with English as the fallback. Ids 1 to 10
// become 1000 to 1009 and ids 16 to 22 become 2002 to 2008, so id 3 asks for 1002, "pages". Any
// other id comes back as itself, such as "<12>". The arrays' order must follow the ids.
void TMainFrm::SupportGetText(int32_t Id, std::string& Text) {
  static const char* const Rows[] = {"Load PDF File", "page",   "pages",      "Show thumbnails", "Hide thumbnails",
                                     "Save",          "Rename", "Save As...", "Delete",          "Close"};
  static const char* const Menu[] = {"Select All", "Deselect All", "Cut", "Copy", "Paste", "Delete", "Split"};
  if (Id >= 1 && Id <= 10)
    Text = LanguageText(999 + Id, Rows[Id - 1]);
  else if (Id >= 16 && Id <= 22)
    Text = LanguageText(1986 + Id, Menu[Id - 16]);
  else
    Text = "<" + std::to_string(Id) + ">";
}

// Brackets a piece of work. The end clears the labels and a pending cancel, so a late click on
// Cancel does not stop the next job; the beginning restarts the time estimate. Closable is off in
// between, which makes FormCloseQuery refuse.
void TMainFrm::SupportBusy(QObject*, bool Busy) {
  if (!Busy) {
    LblInfo->SetCaption("");
    LblPgs->SetCaption("");
    LblETA->SetCaption("");
    CancelRequested = false;
  } else {
    LblInfo->SetCaption(LanguageText(52, "Processing..."));
    Estimate.Restart();
  }
  Closable = !Busy;
  AdvPBar->Infinite = Busy;
  PnProc->setVisible(Busy);
  if (Busy) PnProc->raise();
  AdvPBar->update();
}

// Opens a page in the editor and remembers the window state it was left in. EditorState keeps the
// state's number plus one in its low two bits, so state 2 is stored as 3 and read back as 2.
void TMainFrm::SupportOpenPage(QObject* Strip, int32_t Index) {
  // Set when the editor ended in another state than this window's. Until then each opening takes
  // the main window's state afresh.
  constexpr uint32_t kOwnState = 0x80000000u;
  const auto Number = [](ui::TWindowState S) { return uint32_t(S); };
  TOpenPageOptions Options;
  Options.PaintAnnotations = MenuItemAnno->isChecked();
  // Rendering borrows the progress panel without its Cancel part, and the end restores that part
  // for the next job. Messages are processed only on the showing side, to get the panel painted
  // before the rendering starts.
  Options.OnRendering = [this](bool Rendering) {
    if (Rendering) {
      ShowEstimate(false);
      LblInfo->SetCaption(LanguageText(53, "Rendering..."));
      AdvPBar->Infinite = true;
      PnProc->show();
      PnProc->raise();
    } else {
      LblInfo->SetCaption("");
      AdvPBar->Infinite = false;
      PnProc->hide();
      ShowEstimate(true);
      return;
    }
    ui::TApplication::ProcessMessages();
  };
  if (!(EditorState & kOwnState)) EditorState = Number(WindowState()) + 1;
  Options.State = ui::TWindowState((EditorState & 3) - 1);
  OpenPageFromWorkspace(this, *Support, Strip, Index, Options);
  // Options.State is read after the editor has returned. When it equals the window's state the
  // mark is dropped, and the next opening follows the main window again.
  EditorState = (Number(Options.State) + 1) | (Options.State != WindowState() ? kOwnState : 0);
}

// The messages are processed here because the start-up step that follows keeps the thread busy,
// and the text would not be painted before its end.
void TMainFrm::ShowStartStep(const std::string& Text) {
  LblInfo->SetCaption(Text);
  AdvPBar->Infinite = true;
  PnProc->show();
  PnProc->raise();
  ui::TApplication::ProcessMessages();
}

// Switches between the panel with Cancel and the narrow one. EstimateShown keeps repeated calls,
// one per progress report, from laying the panel out again and flickering.
void TMainFrm::ShowEstimate(bool Show) {
  if (Show == EstimateShown) return;
  EstimateShown = Show;
  ImgCancel->setVisible(Show);
  LblCancel->setVisible(Show);
  ShProc->setVisible(Show);
  PnProc->resize(Show ? procPanelWidth_ : kNarrowPanelWidth, PnProc->height());
  ProcBack->resize(PnProc->size());
  // Centred anew because the width changed; the height did not, so the vertical place stays.
  PnProc->move((width() - PnProc->width()) / 2, PnProc->y());
}

// Called as work advances, and the point where a cancel gets through: CancelRequested is copied
// into Cancel at each call. A null Cancel means work that can't be stopped, so the Cancel part is
// hidden.
void TMainFrm::SupportProgress(QObject*, bool* Cancel, int32_t Count, int32_t Position) {
  if (Cancel) *Cancel = CancelRequested;
  ShowEstimate(Cancel != nullptr);
  if (const int64_t Left = Estimate.Update(Count, Position, Clock()); Left > 0) {
    // 3725 seconds give "1 hours, 2 minutes, 5 seconds". Minutes are written even when 0 once
    // there are hours, so 3600 gives "1 hours, 0 minutes, 0 seconds". When no time is left or
    // known, the label keeps its last text.
    const int64_t Hours = Left / 3600, Minutes = Left % 3600 / 60, Seconds = Left % 60;
    std::string Text;
    if (Hours > 0) Text += std::to_string(Hours) + " " + LanguageText(64, "hours") + ", ";
    if (Minutes > 0 || Hours > 0) Text += std::to_string(Minutes) + " " + LanguageText(65, "minutes") + ", ";
    Text += std::to_string(Seconds) + " " + LanguageText(66, "seconds");
    LblETA->SetCaption(LanguageText(63, "Estimated time:") + "\n" + Text);
  }
  // With a known total the label reads like "3/12"; without one only the position is shown, and
  // nothing before the first page.
  if (Count >= 1)
    LblPgs->SetCaption(std::to_string(Position) + "/" + std::to_string(Count));
  else
    LblPgs->SetCaption(Position >= 1 ? std::to_string(Position) : "");
}

// Keeps the window alive during engine work. Only a value of 0 lets user input through; for others
// painting and timers go on while clicks and keys wait. The result is always 0.
int32_t TMainFrm::ProgressCallback(int32_t Value) {
  if (Value == 0)
    ui::TApplication::ProcessMessages();
  else
    ui::TApplication::ProcessMessagesWithoutInput();
  return 0;
}

namespace {

// The questions about a row carry its file name as their caption.
std::string RowCaption(QObject* Row) {
  const auto* Liner = dynamic_cast<const TKQLiner*>(Row);
  return Liner ? FileNamePart(Liner->FileName) : DefaultMsgBoxCaption();
}

}  // namespace

// Asks before pages are deleted. In run mode 1 a selection of all pages, say 3 of 3, is refused
// with a message and no question, because the document has to keep a page.
void TMainFrm::SupportDeletePages(QObject* Row, bool Several, bool& Accept) {
  TKQLiner* Current = Support->CurrentLiner;
  if (Several && RunMode == 1 && Current && Current->Strip->SelectedCount() == Current->Strip->Count()) {
    ShowMsgBox(this, LanguageText(91, "You can't delete all document pages"), RowCaption(Row), 48);
    Accept = false;
    return;
  }
  Accept = ShowMsgBox(this, Several ? LanguageText(60, "Delete these pages ?") : LanguageText(61, "Delete the page ?"),
                      RowCaption(Row), 36) == ui::mrYes;
}

void TMainFrm::SupportSplit(QObject* Row, bool& Accept) {
  Accept = ShowMsgBox(this, LanguageText(59, "Split this document?"), RowCaption(Row), 36) == ui::mrYes;
}

namespace {

// The extension in lower case with its dot, or "" without one. A dot before the last slash belongs
// to a folder: "v1.2/plan" has no extension, while "plan.v2.PDF" gives ".pdf".
std::string LowerExtension(const std::string& Name) {
  const size_t Dot = Name.find_last_of('.'), Slash = Name.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Ext = Name.substr(Dot);
  // The cast matters: bytes of UTF-8 names can be negative as char, and tolower is undefined for
  // such values. Bytes are changed one for one, so the length stays that of the original
  // extension.
  for (char& C : Ext) C = char(std::tolower(uint8_t(C)));
  return Ext;
}

// Replaces the last extension or adds one: "plan.v2.PDF" with ".png" gives "plan.v2.png". An empty
// Extension strips it. The cut relies on LowerExtension keeping the length.
std::string WithExtension(const std::string& Name, const std::string& Extension) {
  const std::string Ext = LowerExtension(Name);
  return (Ext.empty() ? Name : Name.substr(0, Name.size() - Ext.size())) + Extension;
}

// A name edited in a box comes back as text: left as the box showed it, it is the name it was, bytes
// that are not UTF-8 and all, not the name of the text shown in their place.
std::string EditedName(const std::string& Edited, const std::string& Name) {
  return Edited == ui::FileNameToQt(Name).toStdString() ? Name : Edited;
}

}  // namespace

// Asks for a new name and gives back a bare file name ending in .pdf: "plan" and "plan.doc" both
// become "plan.pdf". FileNamePart drops folders typed into the box, so a rename can't move the
// document.
void TMainFrm::SupportRename(QObject* Row, bool& Accept, uint8_t&, std::string& FileName) {
  std::string Edited = FileName;
  Accept = ShowMsgBox(this, LanguageText(55, "Rename this document:"), FileName, 0x80000021, &Edited, true) == ui::mrOk;
  const std::string Name = FileNamePart(EditedName(Edited, FileName));
  // The trimmed stem serves only the test for an empty name, so that " .pdf" is refused; the new
  // name is built from the untrimmed text.
  std::string Stem = WithExtension(Name, "");
  while (!Stem.empty() && uint8_t(Stem.back()) <= 0x20) Stem.pop_back();
  while (!Stem.empty() && uint8_t(Stem.front()) <= 0x20) Stem.erase(0, 1);
  if (Stem.empty()) throw platform::Exception(LanguageText(3034, "File name can not be empty."));
  const std::string NewName = WithExtension(Name, ".pdf");
  // An unchanged name counts as no rename.
  Accept = Accept && NewName != FileName;
  if (Accept) FileName = NewName;
  (void)Row;
}

// Row must be a TKQLiner: the cast is not checked here, unlike in RowCaption. The same holds for
// the save and close questions below.
void TMainFrm::SupportDestroy(QObject* Row, bool& Accept) {
  const std::string Caption = FileNamePart(static_cast<TKQLiner*>(Row)->FileName);
  Accept = ShowMsgBox(this, LanguageText(57, "Destroy this document?"), Caption, 52) == ui::mrYes;
}

// Finds the name a changed document is saved under. FileName is changed only when the answer is
// accepted.
void TMainFrm::SupportSaveQuery(QObject* Row, bool& Accept, uint8_t&, std::string& FileName) {
  auto* Liner = static_cast<TKQLiner*>(Row);
  if (RunMode == 2) {  // the run keeps its documents in its folder: only the name is asked
    std::string Edited = FileName;
    Accept = ShowMsgBox(this, LanguageText(56, "Save the changes of this document before closing it?"),
                        FileNamePart(Liner->FileName), 0x80000024, &Edited, true) == ui::mrYes;
    const std::string NewName = WithExtension(FileNamePart(EditedName(Edited, FileName)), ".pdf");
    Accept = Accept && NewName != FileName;
    if (Accept) FileName = NewName;
    return;
  }
  // Outside run mode 2 the user picks folder and name. The .pdf extension is put on before the
  // choice is checked, so "plan.txt" is saved as "plan.pdf".
  std::unique_ptr<QFileDialog> Dialog(NewFileDialog(this, QFileDialog::AcceptSave, FileName));
  Dialog->setObjectName("SDPDF");
  Dialog->setNameFilters(PDFFilters());
  Dialog->setWindowTitle(QString::fromStdString(FileNamePart(Liner->FileName)));
  TSaveChoice Choice;
  Accept = RunSaveDialog(
      *Dialog,
      [](const QString& Chosen, int32_t) {
        TSaveChoice C;
        C.FileName = FileNameOf(QString::fromStdString(WithExtension(Chosen.toStdString(), ".pdf")));
        // The files the save will write, which for a PDF is the chosen one alone.
        C.Written = {C.FileName};
        return C;
      },
      Choice);
  if (Accept) FileName = Choice.FileName;
}

// The name's extension decides the kind; without one the filter does and gives the extension. The
// extension is added to the text chosen, so that the name matched against the folder's entries (and
// asked about when it exists) is the name written.
void TMainFrm::SupportSaveAs(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName) {
  auto* Liner = static_cast<TKQLiner*>(Row);
  std::unique_ptr<QFileDialog> Dialog(NewFileDialog(this, QFileDialog::AcceptSave, WithExtension(FileName, "")));
  Dialog->setObjectName("SDImg");
  Dialog->setNameFilters(ExportFilters());
  Dialog->setWindowTitle(QString::fromStdString(FileNamePart(Liner->FileName)));
  // Taken before the dialog runs and copied into the callback, which needs it to work out the
  // names of the exported pages.
  const int32_t Pages = Liner->Strip->Count();
  TSaveChoice Choice;
  Accept = RunSaveDialog(
      *Dialog,
      [Pages](const QString& Text, int32_t Filter) {
        std::string Chosen = Text.toStdString();
        while (!Chosen.empty() && uint8_t(Chosen.back()) <= 0x20) Chosen.pop_back();
        TSaveChoice C;
        const std::string Ext = LowerExtension(Chosen);
        if (!Ext.empty()) {
          // ".jpeg" counts as ".jpg", and an extension not named here gives 0, the PDF format. The
          // extension beats the filter: "scan.png" under the PDF filter is format 2.
          C.Format = Ext == ".bmp" ? 1 : Ext == ".png" ? 2 : Ext == ".jpg" || Ext == ".jpeg" ? 3 : 0;
          // Both TIFF formats share the extension, so here the filter has to decide: 4 when its
          // fifth entry is chosen, otherwise 5.
          if (Ext.compare(0, 4, ".tif") == 0) C.Format = Filter == 4 ? 4 : 5;
        } else {
          // Indexed by filter and format alike, so the order must match ExportFilters. "scan"
          // under filter 3 becomes "scan.jpg" with format 3. An index outside 0 to 5 returns a
          // choice without a file name.
          static const char* const Extensions[] = {".pdf", ".bmp", ".png", ".jpg", ".tif", ".tif"};
          if (Filter < 0 || Filter > 5) return C;
          Chosen += Extensions[Filter];
          C.Format = uint8_t(Filter);
        }
        C.FileName = FileNameOf(QString::fromStdString(Chosen));
        // An image export can write several files, so the list comes from ExportFileNames and the
        // page count instead of the one chosen name.
        C.Written = C.Format == 0 ? std::vector<std::string>{C.FileName} : ExportFileNames(C.FileName, C.Format, Pages);
        return C;
      },
      Choice);
  // A cancelled dialog leaves FileName and Format as the caller passed them.
  if (!Accept) return;
  FileName = Choice.FileName;
  Format = Choice.Format;
}

// Decides whether a row may go. A changed document gets a question with three ways out: Cancel
// keeps the row, Yes keeps it unless the save succeeds, and No lets it go with its changes. An
// unchanged one only needs its closing confirmed.
void TMainFrm::SupportClose(QObject* Row, bool& Accept) {
  auto* Liner = static_cast<TKQLiner*>(Row);
  const std::string Caption = FileNamePart(Liner->FileName);
  Accept = true;
  if (Liner->HasChangesToSave()) {
    const int32_t Answer =
        ShowMsgBox(this, LanguageText(56, "Save the changes of this document before closing it?"), Caption, 35);
    if (Answer == ui::mrCancel) {
      Accept = false;
    } else if (Answer == ui::mrYes) {
      std::string Name = Liner->FileName;
      // A document that was never named has no file to save into, so its name is asked first; one
      // with a file is saved under its own name.
      if (Liner->Untitled) {
        uint8_t Format = 0;
        Name = Caption;
        SupportSaveQuery(Row, Accept, Format, Name);
      }
      // A refused name keeps the row: its changes would be lost.
      if (Accept) Accept = SaveDocument(*Support, Liner, Name, true);
    } else {
      RemoveHostDocument(Liner->DocumentFile());
    }
    return;
  }
  Accept = ShowMsgBox(this, LanguageText(58, "Close this document?"), Caption, 36) == ui::mrYes;
}

// True when the window may close. Running work refuses at once, and run mode 2 has its own query.
bool TMainFrm::FormCloseQuery() {
  CancelRequested = false;
  if (!Closable || AppBusy) return false;
  if (RunMode == 2) return HostCloseQuery();
  // The changed rows are gathered first, so that one question covers them all and none is asked
  // when nothing changed.
  std::vector<TKQLiner*> Modified;
  for (TKQLiner* Row : Support->Rows())
    if (Row->HasChangesToSave()) Modified.push_back(Row);
  if (Modified.empty()) return true;
  const int32_t Answer = ShowMsgBox(this, LanguageText(62, "Save the changes before closing?"), "", 35);
  if (Answer == ui::mrCancel) return false;
  if (Answer == ui::mrNo) return true;
  // The first row that isn't accepted stops the close; rows saved before it stay saved.
  for (TKQLiner* Row : Modified) {
    bool Accept = true;
    Support->DoLinerButton(Row, 1, Accept);
    if (!Accept) return false;
  }
  return true;
}

// Carries out a tool by its tag. Row may be null when no row is current, so the cases that use it
// directly test it first.
void TMainFrm::ToolClick(QWidget*, uint8_t Tag) {
  TKQLiner* Row = Support->CurrentLiner;
  switch (Tag) {
    case 0:
      // Run kind 1 works on its given document, so New and Open do nothing there.
      if (RunKind != 1) {
        // A host-driven run's new documents are the program's own files: they go when their row does.
        TKQLiner* New = Support->Comp->AddDocument(-1, "", RunMode == 2 ? 2 : 0);
        Support->SetCurrentLiner(New);
        try {
          if (!New->LoadDocument())
            throw platform::Exception(LanguageText(3035, "Can not process document (OnNewTool)."));
        } catch (...) {
          // A new row that failed to load is taken out again before the error goes on, so no empty
          // row stays behind.
          Support->Comp->RemoveDocument(New);
          throw;
        }
      }
      break;
    case 1: {
      if (RunKind == 1) break;
      std::unique_ptr<QFileDialog> Dialog(NewFileDialog(this, QFileDialog::AcceptOpen, ""));
      Dialog->setObjectName("ODPDF");
      Dialog->setNameFilters(LoadFilters());
      if (Dialog->exec() != QDialog::Accepted) break;
      std::string Text;
      // Goes the same way as the command line: one name per line, posted to Support.
      for (const std::string& F : ChosenFiles(*Dialog)) Text += F + "\r\n";
      if (!Text.empty()) win32::PostMessageText(Support->Handle(), WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), Text);
      break;
    }
    case 2: {
      if (!Row) break;
      std::unique_ptr<QFileDialog> Dialog(NewFileDialog(this, QFileDialog::AcceptOpen, ""));
      Dialog->setObjectName("ODImg");
      Dialog->setNameFilters(ImageFilters());
      if (Dialog->exec() != QDialog::Accepted) break;
      // The names are copied out before the dialog is destroyed, so that it is gone while the
      // images are added.
      const std::vector<std::string> Files = ChosenFiles(*Dialog);
      Dialog.reset();
      // The row may have gone while the dialog was open.
      const std::vector<TKQLiner*> Rows = Support->Rows();
      // The pointer is looked up among the present rows before it is used: if the row was deleted
      // meanwhile, reading Released through it would already be an error. The order of the two
      // tests matters.
      if (std::find(Rows.begin(), Rows.end(), Row) == Rows.end() || Row->Released) break;
      Support->Comp->AddImages(Row, Files);
      break;
    }
    case 4:
    case 5:
    case 6:
      // Tag 4 turns by 270 degrees, 5 by 90 and 6 by 180.
      RotateSelectedPages(*Support, Row, Tag == 4 ? 270 : Tag == 5 ? 90 : 180);
      break;
    case 3:
      if (!Row) break;
      // Run mode 1 has to keep one page, so deleting the only one is refused before the command
      // runs. Larger selections are judged in SupportDeletePages.
      if (RunMode == 1 && Row->Strip->Count() <= 1 && Row->Strip->SelectedCount() == 1) {
        ShowMsgBox(this, LanguageText(92, "You can't delete the last poage"), FileNamePart(Row->FileName), 48);
        break;
      }
      Row->RunPageCommand(5);
      break;
    case 7:
      // Set before close(), which runs closeEvent and the close query before it returns.
      Validated = RunMode == 2;
      close();
      break;
    default:
      break;
  }
}

// Gives clicks to the two pictures watched. A release on Cancel is used up here whatever the
// button; the icon answers only the left one.
bool TMainFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ImgCancel && Event->type() == QEvent::MouseButtonRelease) {
    BtCancelClick();
    return true;
  }
  // The icon still sees the release: it shows its normal picture again.
  if (Watched == ImgIcon && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
    ImgIconClick();
  return TForm::eventFilter(Watched, Event);
}

void TMainFrm::closeEvent(QCloseEvent* Event) {
  // A save refused or failed on the way raises out of the query, and Qt closes on an event still
  // accepted: the window would go with the rows' changes.
  Event->ignore();
  if (!FormCloseQuery()) return;
  // A dialog's close would only reject; the main window closes for real.
  Event->accept();
}

// Lays the panels out by hand: fixed margins of 6, tools of fixed height at the bottom, rows in
// what remains. At 730 by 556 the rows get 718 by 439 and the tools start at 482, as in the
// constructor.
void TMainFrm::resizeEvent(QResizeEvent* Event) {
  TForm::resizeEvent(Event);
  const int32_t W = width(), H = height();
  ToolBarPager->setGeometry(0, 0, W, H);
  PnComp->setGeometry(6, 37, W - 12, H - 37 - (kClientHeight - 476));
  PnTools->setGeometry(6, H - (kClientHeight - 482), W - 12, 68);
  Support->setGeometry(0, 0, PnComp->width(), PnComp->height());
  Tools->setGeometry(0, 0, PnTools->width(), PnTools->height());
  PnProc->move((W - PnProc->width()) / 2, (H - PnProc->height()) / 2);
  // The label is 120 wide, so its right edge stays 16 pixels left of the caption buttons.
  LblVersion->setGeometry(W - 136 - ToolBarPager->CaptionButtonsWidth(), 9, 120, 14);
  UpdateCaptionIndents();
}

// Corrects a maximized window's rectangle before it takes effect, so that a window without a
// system frame doesn't cover the task bar. Other states pass unchanged.
void TMainFrm::WindowPosChanging(ui::WINDOWPOS& Pos) {
  if (WindowState() != ui::TWindowState::wsMaximized) return;
  const bool Moving = !(Pos.flags & ui::SWP_NOMOVE), Sizing = !(Pos.flags & ui::SWP_NOSIZE);
  if (!Moving && !Sizing) return;
  // A part that the request leaves alone is filled from the present geometry, because the monitor
  // is found from a whole rectangle. Only the parts requested are written back.
  const int32_t X = Moving ? Pos.x : x(), Y = Moving ? Pos.y : y();
  const int32_t W = Sizing ? Pos.cx : width(), H = Sizing ? Pos.cy : height();
  const ui::TRect R = AdjustToTaskBar({X, Y, X + W, Y + H});
  if (Moving) {
    Pos.x = R.Left;
    Pos.y = R.Top;
  }
  if (Sizing) {
    Pos.cx = R.Width();
    Pos.cy = R.Height();
  }
}

// The place of a maximized window on its monitor. Without a monitor the rectangle comes back as it
// was; on a monitor without the task bar it is the work area.
ui::TRect TMainFrm::AdjustToTaskBar(const ui::TRect& Window) const {
  ui::APPBARDATA Bar;
  Bar.cbSize = kAppBarDataSize;
  // A failed query falls back on the position the constructor saved, which may itself be empty.
  if (!ui::SHAppBarMessage(ui::ABM_GETTASKBARPOS, Bar)) Bar = TaskBarData;
  const std::vector<ui::TMonitorInfo> Monitors = ui::Monitors();
  const bool NoBar = Bar.cbSize == 0;
  // -1 never equals the window's own monitor, which is at least 0 by the test below, so a missing
  // bar leads to the work area.
  const int32_t BarMonitor = NoBar ? -1 : ui::MonitorFromRect(Monitors, Bar.rc);
  const uint32_t Edge = NoBar ? ui::ABE_BOTTOM : Bar.uEdge;
  const int32_t Own = ui::MonitorFromRect(Monitors, Window);
  if (Own < 0) return Window;
  const ui::TMonitorInfo& M = Monitors[size_t(Own)];
  if (Own != BarMonitor) return M.WorkArea;
  // Measured from the monitor's corner: Windows' task-bar monitor starts at 0, 0, ours need not.
  int32_t Left = M.Bounds.Left, Top = M.Bounds.Top;
  // Only a bar at the left or top shifts the corner; at the right or bottom the smaller work area
  // is enough. With a monitor starting at 1920 and a left bar ending at 1980, the window starts at
  // 1980.
  if (Edge == ui::ABE_LEFT) Left = Bar.rc.Right;
  if (Edge == ui::ABE_TOP) Top = Bar.rc.Bottom;
  return {Left, Top, Left + M.WorkArea.Width(), Top + M.WorkArea.Height()};
}

// The title is centred in the band, in the caption font the skin gives.
void TMainFrm::UpdateCaptionIndents() {
  const int32_t W = width();
  const int32_t Title = TextWidthOf(ToolBarPager->Caption, StylerOffice.PagerCaption.Font);
  // Both indents come to the same value, a tenth of the title inside the exact centre. For a width
  // of 730 and a title of 200 the left is 265 - 20 = 245 and the right 730 - 465 - 20 = 245.
  ToolBarPager->CaptionIndent = (W - Title) / 2 - Title / 10;
  ToolBarPager->CaptionRightIndent = W - (Title + W) / 2 - Title / 10;
  ToolBarPager->update();
}

}  // namespace app
