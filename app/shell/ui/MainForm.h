// The program's main window: a caption band framing the document workspace and the tool bar, and a
// processing panel with progress, an estimate of the time left and Cancel while long operations run.
// Its start timer wires the workspace and hands it the command-line files.
#pragma once

#include <QDateTime>
#include <QMenu>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/core/ProgressEstimate.h"
#include "app/shell/texts/LanguageTexts.h"
#include "platform/ui/ComponentPack.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/StandardControls.h"
#include "platform/win32/messages/Messages.h"

namespace app {

class TKQSupport;
class TPDFTools;
class TKQGShape;
class TVeskImageAdv;

class TMainFrm : public platform::ui::TForm, public ILanguageControl {
 public:
  // Params: the command line's parameters after the program's name.
  explicit TMainFrm(std::vector<std::string> Params, QWidget* Owner = nullptr);
  ~TMainFrm() override;

  void StartTimerExecute();
  void SupportBusy(QObject* Sender, bool Busy);
  // Opens page Index of Strip in the page editor, in the editor's remembered window state.
  void SupportOpenPage(QObject* Strip, int32_t Index);
  void SupportProgress(QObject* Sender, bool* Cancel, int32_t Count, int32_t Position);
  void SupportGetText(int32_t Id, std::string& Text);
  void SupportDeletePages(QObject* Row, bool Several, bool& Accept);
  void SupportSplit(QObject* Row, bool& Accept);
  void SupportClose(QObject* Row, bool& Accept);
  void SupportSaveQuery(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName);
  void SupportSaveAs(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName);
  // Raises "File name can not be empty." for a name without a stem; the name becomes a ".pdf".
  void SupportRename(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName);
  void SupportDestroy(QObject* Row, bool& Accept);
  // The close question: false keeps the window open (a refused or failed save included).
  bool FormCloseQuery();
  // The close question of a host-driven editing run: saves or drops, then reports to the host.
  bool HostCloseQuery();
  void ReportToHost();
  void SendHostDocuments();
  // Polls the host until it is idle, it stops answering, HostIdleLimitMs has passed or Cancel is clicked.
  void WaitHostIdle();
  void ToolClick(QWidget* Sender, uint8_t Tag);
  // The empty workspace's Open button: the Load tool.
  void SupportOpenClick() { ToolClick(nullptr, 1); }
  void BtCancelClick() { CancelRequested = true; }
  int32_t ProgressCallback(int32_t Value);
  // Every exception that reaches the message loop: shown in the message box titled "Error".
  void AppException(const std::exception_ptr& Error);
  void UpdateTexts() override;
  // Gives the frame, the labels, the panels, the tool bar, the processing panel and the rows' band
  // the skin's colours and fonts; nothing without a skin.
  void ApplySkin();
  void MenuHelpClick();
  // The help menu at the icon, unless the workspace is busy.
  void ImgIconClick();
  // Loads the language of the item's caption and keeps it as the saved language.
  void MenuItemLangClick(QAction* Item);
  platform::win32::HWND Handle() const { return handle_; }
  // Where the maximised window goes when its rectangle would be Window: on the task bar's monitor
  // the work area beside the task bar, on any other monitor that monitor's work area.
  platform::ui::TRect AdjustToTaskBar(const platform::ui::TRect& Window) const;

  platform::ui::TAdvToolBarOfficeStyler StylerOffice;
  platform::ui::TAdvToolBarPager* ToolBarPager = nullptr;
  TVeskImageAdv* ImgIcon = nullptr;
  platform::ui::TLabel* LblVersion = nullptr;
  platform::ui::TAdvGlowButton* BtHelp = nullptr;
  platform::ui::TShape* ShProc = nullptr;
  QMenu* HelpPopupMenu = nullptr;
  QMenu* MenuItemLngs = nullptr;
  QAction *MenuItemHelp = nullptr, *MenuItemAnno = nullptr;
  // The processing panel's gradient background.
  TKQGShape* ProcBack = nullptr;
  platform::ui::TPanel* PnComp = nullptr;
  platform::ui::TPanel* PnTools = nullptr;
  platform::ui::TPanel* PnProc = nullptr;
  platform::ui::TLabel *LblInfo = nullptr, *LblPgs = nullptr, *LblETA = nullptr, *LblCancel = nullptr;
  platform::ui::TAdvProgressBar* AdvPBar = nullptr;
  platform::ui::TImage *ImgProc = nullptr, *ImgCancel = nullptr;
  platform::ui::TTimer StartTimer;
  TKQSupport* Support = nullptr;
  TPDFTools* Tools = nullptr;
  bool Closable = true;
  bool CancelRequested = false;
  // The page editor's last window state + 1 (bits 0-1), bit 31 set when it differed from this
  // window's: an editor the user left in a state of its own opens in it again.
  uint32_t EditorState = 0;
  bool Validated = false;
  bool EstimateShown = true;
  // The time left of the operation in progress; Clock gives the times it is measured with.
  TProgressEstimate Estimate;
  std::function<TProgressEstimate::TTime()> Clock = [] { return std::chrono::steady_clock::now(); };
  // The task bar as it was at creation; all zero when there was none.
  platform::ui::APPBARDATA TaskBarData;

 protected:
  // While maximised the window keeps clear of the task bar.
  void WindowPosChanging(platform::ui::WINDOWPOS& Pos) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildCaptionBar();
  void BuildHelpMenu();
  void BuildProgressPanel();
  void ConnectProgram();
  platform::win32::LRESULT Receive(platform::win32::UINT Msg, platform::win32::WPARAM WParam,
                                   platform::win32::LPARAM LParam);
  void ShowEstimate(bool Show);
  // Each language item is checked when its code is the language in force.
  void UpdateLanguageChecks();
  void UpdateCaptionIndents();
  // The processing panel with a start-up step's text and an endless bar.
  void ShowStartStep(const std::string& Text);
  std::vector<std::string> params_;
  platform::win32::HWND handle_ = 0;
  int32_t procPanelWidth_ = 300;
};

}  // namespace app
