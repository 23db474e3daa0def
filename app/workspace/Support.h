// The document workspace: a panel filling the main window's client area that holds the rows
// component. It is the hub of the events of every level (handed down to each new row and strip) and
// keeps the busy state; it loads the file lists posted to it (the command line's, the shell's).
#pragma once

#include <string>
#include <vector>

#include "app/shell/core/LanguageTexts.h"
#include "app/workspace/WorkspaceEvents.h"
#include "platform/ui/StandardControls.h"
#include "platform/win32/Messages.h"

namespace app {

class TKQComponent;
class TKQLiner;

class TKQSupport : public platform::ui::TPanel {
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
  // Loads each file of a CR LF separated list: PDF files as rows, pictures into an untitled row.
  void LoadFileList(const char* Text);

  TKQComponent* Comp = nullptr;
  TKQLiner* CurrentLiner = nullptr;
  TKQBusyEvent OnBusy;
  TKQProgressEvent OnProgress;
  TKQGetTextEvent OnGetText;
  TKQDeletePagesEvent OnDeletePages;
  std::vector<std::string> FileListQueue;
  bool Loading = false;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  platform::win32::LRESULT Receive(platform::win32::UINT Msg, platform::win32::WPARAM WParam,
                                   platform::win32::LPARAM LParam);
  void LoadFile(const std::string& Name);
  platform::win32::HWND handle_ = 0;
};

}  // namespace app
