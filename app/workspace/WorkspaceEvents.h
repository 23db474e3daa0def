// The events the workspace hands down to every level that raises them: the main window assigns its
// handlers once to the workspace, and every new row and strip copies them from its parent.
#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Cancel, when given, is set by the handler to stop the operation.
using TKQProgressEvent = std::function<void(QObject* Sender, bool* Cancel, int32_t Count, int32_t Position)>;
using TKQBusyEvent = std::function<void(QObject* Sender, bool Busy)>;
using TKQGetTextEvent = std::function<void(int32_t Id, std::string& Text)>;

// The question before pages are deleted: Several when more than one page goes.
using TKQDeletePagesEvent = std::function<void(QObject* Row, bool Several, bool& Accept)>;

struct TKQEvents {
  TKQProgressEvent OnProgress;
  // The workspace's busy switch (TKQSupport::SetBusy).
  TKQBusyEvent SetBusy;
  TKQGetTextEvent OnGetText;
  TKQDeletePagesEvent OnDeletePages;
  // Makes a row the workspace's current row (a page of it was clicked).
  std::function<void(QObject* Row)> SetCurrentRow;
  std::string Text(int32_t Id) const {
    std::string T;
    if (OnGetText) OnGetText(Id, T);
    return T;
  }
};

}  // namespace app
