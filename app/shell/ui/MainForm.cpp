#include "app/shell/ui/MainForm.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <cstring>

#include "app/shell/core/Utils.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/Collection.h"
#include "app/workspace/Component.h"
#include "app/workspace/Liner.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/Support.h"
#include "app/workspace/Tools.h"
#include "platform/ui/Application.h"
#include "quillmark/Version.h"

namespace app {

namespace ui = platform::ui;
namespace win32 = platform::win32;

namespace {
constexpr int32_t kClientWidth = 730, kClientHeight = 556;
constexpr int32_t kMinWidth = 700, kMinHeight = 430;
constexpr int32_t kNarrowPanelWidth = 262;
}  // namespace

TMainFrm::TMainFrm(std::vector<std::string> Params, QWidget* Owner) : TForm(Owner), params_(std::move(Params)) {
  setObjectName("MainFrm");
  SetBorderless(true);
  setWindowFlag(Qt::Window);
  Color = 0xE1FFFF;  // clInfoBk
  setMinimumSize(kMinWidth, kMinHeight);
  SetClientSize(kClientWidth, kClientHeight);
  setWindowTitle(QString::fromUtf8(quillmark::kProductTitle));

  ToolBarPager = new ui::TAdvToolBarPager(this);
  ToolBarPager->setObjectName("ToolBarPager");
  ToolBarPager->CaptionHeight = 30;
  ToolBarPager->Caption = std::string(" ") + quillmark::kProductTitle;
  PnComp = new ui::TPanel(ToolBarPager);
  PnComp->setObjectName("PnComp");
  PnComp->setGeometry(6, 37, 718, 439);
  PnTools = new ui::TPanel(ToolBarPager);
  PnTools->setObjectName("PnTools");
  PnTools->setGeometry(6, 482, 718, 68);

  PnProc = new ui::TPanel(ToolBarPager);
  PnProc->setObjectName("PnProc");
  PnProc->resize(procPanelWidth_, 75);
  PnProc->hide();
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
  LblPgs->setGeometry(124, 16, 120, 14);
  LblETA = new ui::TLabel(PnProc);
  LblETA->setObjectName("LblETA");
  LblETA->AutoSize = false;
  LblETA->Transparent = true;
  LblETA->setGeometry(62, 48, 182, 25);
  ImgCancel = new ui::TImage(PnProc);
  ImgCancel->setObjectName("ImgCancel");
  ImgCancel->setGeometry(255, 16, 32, 32);
  ImgCancel->Picture.LoadFromFile(ImagesFolder + "QMD_Cancel32.png");
  ImgCancel->installEventFilter(this);
  LblCancel = new ui::TLabel(PnProc);
  LblCancel->Transparent = true;
  LblCancel->move(250, 50);

  // The current row's band until a skin gives the styler's caption colours.
  if (RowColor == 0 && RowColorTo == 0) {
    RowColor = 0xF0D9C2;
    RowColorTo = ui::clWhite;
  }
  Support = new TKQSupport(PnComp);
  Support->setObjectName("PnCompSupp");
  Tools = new TPDFTools(PnTools);
  Tools->setObjectName("PnTools_Tools");
  Tools->resize(PnTools->size());
  Closable = true;
  RegisterLanguageControl(this);
  UpdateTexts();

  if (auto* Application = dynamic_cast<ui::TApplication*>(QCoreApplication::instance()))
    Application->OnException = [this](const std::exception_ptr& Error) { AppException(Error); };
  handle_ = win32::RegisterMessageReceiver(
      [this](win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) { return Receive(Msg, WParam, LParam); });
  StartTimer.SetInterval(500);
  StartTimer.OnTimer = [this](ui::TTimer*) { StartTimerExecute(); };
  StartTimer.SetEnabled(true);
}

TMainFrm::~TMainFrm() {
  if (auto* Application = dynamic_cast<ui::TApplication*>(QCoreApplication::instance()))
    Application->OnException = nullptr;
  StartTimer.SetEnabled(false);
  win32::UnregisterMessageReceiver(handle_);
  UnregisterLanguageControl(this);
}

void TMainFrm::AppException(const std::exception_ptr& Error) {
  ShowMsgBox(this, ui::ExceptionText(Error), "Error", 16);
}

void TMainFrm::UpdateTexts() { LblCancel->SetCaption(LanguageText(3, "Cancel")); }

// Runs once the message loop runs: wires the workspace and hands it the command line's files.
void TMainFrm::StartTimerExecute() {
  if (!StartTimer.Enabled()) return;
  StartTimer.SetEnabled(false);
  CancelRequested = false;
  ui::TApplication::ProcessMessages();
  Support->OnBusy = [this](QObject* Sender, bool Busy) { SupportBusy(Sender, Busy); };
  Support->OnProgress = [this](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    SupportProgress(Sender, Cancel, Count, Position);
  };
  Support->OnGetText = [this](int32_t Id, std::string& Text) { SupportGetText(Id, Text); };
  Support->OnDeletePages = [this](QObject* Row, bool Several, bool& Accept) {
    SupportDeletePages(Row, Several, Accept);
  };
  Tools->OnToolClick = [this](QWidget* Sender, uint8_t Tag) { ToolClick(Sender, Tag); };
  Support->SetBusy(nullptr, false);
  Closable = true;
  if (!IsHostDriven()) win32::PostMessageW(handle_, WM_KQ_COMMANDLINE, CheckValueOf(WM_KQ_COMMANDLINE), 0);
  Tools->EnableItems();
}

win32::LRESULT TMainFrm::Receive(win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) {
  if (Msg != WM_KQ_COMMANDLINE) return 0;
  if (WParam != CheckValueOf(WM_KQ_COMMANDLINE) || LParam != 0 || params_.empty()) return -1;
  std::string Text;
  for (const std::string& P : params_) Text += P + "\r\n";
  win32::PostMessageText(Support->Handle(), WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), std::move(Text));
  return -1;
}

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

void TMainFrm::SupportBusy(QObject*, bool Busy) {
  if (!Busy) {
    LblInfo->SetCaption("");
    LblPgs->SetCaption("");
    LblETA->SetCaption("");
    CancelRequested = false;
  } else {
    LblInfo->SetCaption(LanguageText(52, "Processing..."));
  }
  Closable = !Busy;
  AdvPBar->Infinite = Busy;
  PnProc->setVisible(Busy);
  if (Busy) PnProc->raise();
  AdvPBar->update();
}

void TMainFrm::ShowEstimate(bool Show) {
  if (Show == EstimateShown) return;
  EstimateShown = Show;
  ImgCancel->setVisible(Show);
  LblCancel->setVisible(Show);
  PnProc->resize(Show ? procPanelWidth_ : kNarrowPanelWidth, PnProc->height());
  PnProc->move((width() - PnProc->width()) / 2, PnProc->y());
}

void TMainFrm::SupportProgress(QObject*, bool* Cancel, int32_t Count, int32_t Position) {
  if (Cancel) *Cancel = CancelRequested;
  ShowEstimate(Cancel != nullptr);
  const QDateTime Now = QDateTime::currentDateTime();
  if (Count >= 1 && Position >= 2) {
    const double A = double(startTime_.msecsTo(Now)) / Position;
    const double B = double(lastPageTime_.msecsTo(Now));
    const double Mean = A / 2 + B / 2;
    int64_t Left = int64_t((Count - Position) * Mean / 1000) + 1;
    lastPageTime_ = Now;
    const int64_t Hours = Left / 3600, Minutes = Left % 3600 / 60, Seconds = Left % 60;
    std::string Text;
    if (Hours > 0) Text += std::to_string(Hours) + " " + LanguageText(64, "hours") + ", ";
    if (Minutes > 0 || Hours > 0) Text += std::to_string(Minutes) + " " + LanguageText(65, "minutes") + ", ";
    Text += std::to_string(Seconds) + " " + LanguageText(66, "seconds");
    LblETA->SetCaption(LanguageText(63, "Estimated time:") + "\n" + Text);
  } else if (Count >= 1) {
    startTime_ = Now;
    lastPageTime_ = Now;
  }
  if (Count >= 1)
    LblPgs->SetCaption(std::to_string(Position) + "/" + std::to_string(Count));
  else
    LblPgs->SetCaption(Position >= 1 ? std::to_string(Position) : "");
}

int32_t TMainFrm::ProgressCallback(int32_t Value) {
  if (Value == 0)
    ui::TApplication::ProcessMessages();
  else
    ui::TApplication::ProcessMessagesWithoutInput();
  return 0;
}

void TMainFrm::SupportDeletePages(QObject*, bool Several, bool& Accept) {
  TKQLiner* Current = Support->CurrentLiner;
  if (Several && RunMode == 1 && Current && Current->Strip->SelectedCount() == Current->Strip->Count()) {
    ShowMsgBox(this, LanguageText(91, "You can't delete all document pages"), DefaultMsgBoxCaption(), 48);
    Accept = false;
    return;
  }
  Accept = ShowMsgBox(this, Several ? LanguageText(60, "Delete these pages ?") : LanguageText(61, "Delete the page ?"),
                      DefaultMsgBoxCaption(), 36) == ui::mrYes;
}

void TMainFrm::ToolClick(QWidget*, uint8_t Tag) {
  TKQLiner* Row = Support->CurrentLiner;
  switch (Tag) {
    case 3:
      if (!Row) break;
      if (RunMode == 1 && Row->Strip->Count() <= 1 && Row->Strip->SelectedCount() == 1) {
        ShowMsgBox(this, LanguageText(92, "You can't delete the last poage"), FileNamePart(Row->FileName), 48);
        break;
      }
      Row->RunPageCommand(5);
      break;
    case 7:
      close();
      break;
    default:
      break;
  }
}

bool TMainFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ImgCancel && Event->type() == QEvent::MouseButtonRelease) {
    BtCancelClick();
    return true;
  }
  return TForm::eventFilter(Watched, Event);
}

void TMainFrm::closeEvent(QCloseEvent* Event) {
  if (!Closable || AppBusy) {
    Event->ignore();
    return;
  }
  // A dialog's close would only reject; the main window closes for real.
  Event->accept();
}

void TMainFrm::resizeEvent(QResizeEvent* Event) {
  TForm::resizeEvent(Event);
  const int32_t W = width(), H = height();
  ToolBarPager->setGeometry(0, 0, W, H);
  PnComp->setGeometry(6, 37, W - 12, H - 37 - (kClientHeight - 476));
  PnTools->setGeometry(6, H - (kClientHeight - 482), W - 12, 68);
  Support->setGeometry(0, 0, PnComp->width(), PnComp->height());
  Tools->setGeometry(0, 0, PnTools->width(), PnTools->height());
  PnProc->move((W - PnProc->width()) / 2, (H - PnProc->height()) / 2);
}

}  // namespace app
