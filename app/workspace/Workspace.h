// The document workspace: a panel filling the main window's client area that holds the rows
// component. It is the hub of the events of every level (handed down to each new row and strip) and
// keeps the busy state; it loads the file lists posted to it (the command line's, the shell's).
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/controls/ControlPoints.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/WorkspaceEvents.h"
#include "platform/ui/StandardControls.h"
#include "platform/win32/messages/Messages.h"

namespace app {

class TKQComponent;
class TKQLiner;
class TVLRBCButtonV2;

class TKQSupport : public platform::ui::TPanel, public ILanguageControl, public IKQWheelTarget {
 public:
  explicit TKQSupport(QWidget* Owner);
  ~TKQSupport() override;

  void SetBusy(QObject* Sender, bool Busy);
  void SetCurrentLiner(TKQLiner* Row);
  void Arrange();
  // The events every row and strip takes (the main window's progress and texts, this busy switch).
  TKQEvents Events();
  std::vector<TKQLiner*> Rows() const;
  // The window handle that receives the file lists (WM_USER + 4).
  platform::win32::HWND Handle() const { return handle_; }
  // Loads each file of a CR LF separated list: PDF files as rows, pictures into an untitled row. A
  // file that does not open leaves the rest to open; one exception then names each failure. In a
  // host-driven run the first failure ends the list instead.
  void LoadFileList(const char* Text);
  // Loads the host's files (WM_USER + 7): PDF files as rows of origin 1, one list at a time.
  void LoadQueuedFile(const char* Name);

  // The row-button event of every row: 0 rename, 1 save, 2 save as, 3 close, 4 destroy (after the
  // main window's question).
  void DoLinerButton(TKQLiner* Row, uint8_t Kind, bool& Accept);
  // The context menu of a page (Index from 0) or of a row's empty part (Index -1).
  void MenuPopup(QObject* Control, int32_t Index, QPoint Global);
  void MenuDispatch(uint8_t Command);
  // Shows the Open button in place of the rows when Empty (no document open) and the text provider
  // gives its title, except in a run of run kind 1. The rows call it as they come and go, the main
  // window once start-up is over; until then the button stays hidden.
  void UpdateOpenButton(QObject* Sender, bool Empty);
  // The Open button's title after a language change.
  void UpdateTexts() override;
  // The workspace takes every wheel no panel below it wants; it hands the delta to OnMouseWheel.
  bool WantsWheel() const override { return true; }
  void Wheel(int32_t Delta) override {
    if (OnMouseWheel) OnMouseWheel(Delta);
  }

  TKQComponent* Comp = nullptr;
  TKQLiner* CurrentLiner = nullptr;
  // The row whose marked pages a paste takes (none after a paste).
  TKQLiner* ClipboardSource = nullptr;
  QMenu* ActMenu = nullptr;
  // The empty workspace's "Load PDF File" button; its click raises OnOpenClick.
  TVLRBCButtonV2* OpenButton = nullptr;
  std::function<void(QObject* Sender)> OnOpenClick;
  // The strip or row the menu was opened on, and the page.
  QObject* PopupTarget = nullptr;
  int32_t PopupIndex = -1;
  // The main window's questions: Format and FileName may be changed by the handler.
  std::function<void(QObject* Row, bool& Accept)> OnSplit;
  std::function<void(QObject* Row, bool& Accept)> OnClose;
  // Rename asks for the new bare name (FileName holds the current one); destroy asks yes or no.
  std::function<void(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnRename;
  std::function<void(QObject* Row, bool& Accept)> OnDestroy;
  std::function<void(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnSaveQuery;
  std::function<void(QObject* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnSaveAs;
  TKQBusyEvent OnBusy;
  // A wheel no panel below wanted (nobody assigns it in the program).
  std::function<void(int32_t Delta)> OnMouseWheel;
  // Opens page Index of Strip in the page editor (a double click, or WM_USER + 5 with a thumbnail).
  std::function<void(QObject* Strip, int32_t Index)> OnOpenPage;
  TKQProgressEvent OnProgress;
  TKQGetTextEvent OnGetText;
  TKQDeletePagesEvent OnDeletePages;
  std::vector<std::string> FileListQueue;
  std::vector<std::string> HostFileQueue;
  bool Loading = false;

 protected:
  // Watches the mouse enter and leave the widgets of this window (the application's events).
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // Keys that reach the workspace (from the list and its container too) act on the current row.
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override {
    Wheel(WheelDelta(Event));
    Event->accept();
  }
  // Files dragged from the desktop arrive as a text/uri-list and load as a posted file list.
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  platform::win32::LRESULT Receive(platform::win32::UINT Msg, platform::win32::WPARAM WParam,
                                   platform::win32::LPARAM LParam);
  void LoadFile(const std::string& Name);
  // The level of the workspace under the mouse (a strip, a row, the container, the list's scroll
  // bar, the list, the workspace), null while the mouse is elsewhere. A change runs HoverLeave on
  // the one left and HoverEnter on the new one, unless an operation runs.
  QWidget* LevelAt(QPoint Global) const;
  void TrackHover();
  platform::win32::HWND handle_ = 0;
  QPointer<QWidget> hovered_;
};

}  // namespace app
