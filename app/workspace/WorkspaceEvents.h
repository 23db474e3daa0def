// The events the workspace hands down to every level that raises them: the main window assigns its
// handlers once to the workspace, and every new row and strip copies them from its parent.
#pragma once

#include <QObject>
#include <QPoint>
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

// A page drag of a strip: Kind 0 the mouse moved, 1 the button was released; Mode 1 move, 2 copy.
using TKQPageDragEvent = std::function<void(QObject* Strip, int32_t Index, QPoint Global, uint8_t Kind, uint8_t Mode)>;
// The context menu asked on a page (Index) or on a row's empty part (Index -1).
using TKQContextPopupEvent = std::function<void(QObject* Control, int32_t Index, QPoint Global)>;
// A row's button: 0 rename, 1 save, 2 save as, 3 close, 4 destroy.
using TKQLinerButtonEvent = std::function<void(QObject* Row, uint8_t Kind, bool& Accept)>;

struct TKQEvents {
  TKQPageDragEvent OnPageDrag;
  TKQContextPopupEvent OnContextPopup;
  TKQLinerButtonEvent OnLinerButton;
  // A page command of a row's keys (the workspace carries it out).
  std::function<void(QObject* Row, uint8_t Command)> OnPageCommand;
  TKQProgressEvent OnProgress;
  // The workspace's busy switch (TKQSupport::SetBusy).
  TKQBusyEvent SetBusy;
  TKQGetTextEvent OnGetText;
  TKQDeletePagesEvent OnDeletePages;
  // Makes a row the workspace's current row (a page of it was clicked).
  std::function<void(QObject* Row)> SetCurrentRow;
  // A page was double-clicked: the workspace opens it in the page editor.
  std::function<void(QObject* Strip, int32_t Index)> OnOpenPage;
  std::string Text(int32_t Id) const {
    std::string T;
    if (OnGetText) OnGetText(Id, T);
    return T;
  }
};

}  // namespace app
