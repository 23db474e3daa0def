/*
 * Holds the rows component, feeds it the files named in posted lists and passes events between the
 * rows and the main window. A list arrives as a window message, is split into names, and each name
 * goes by its extension to a new PDF row or to the image import. One list loads at a time: a list
 * arriving meanwhile waits in FileListQueue, and the end of the running load posts a message that
 * picks it up.
 */
#include "app/workspace/Support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/shell/core/Utils.h"
#include "app/workspace/Collection.h"
#include "app/workspace/Component.h"
#include "app/workspace/Container.h"
#include "app/workspace/Liner.h"
#include "app/workspace/PrivateMessages.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace win32 = platform::win32;

TKQSupport::TKQSupport(QWidget* Owner) : TPanel(Owner) {
  setObjectName("Supp");
  if (Owner) resize(Owner->width(), Owner->height());
  Comp = new TKQComponent(this, this);
  Comp->resize(width(), height());
  handle_ = win32::RegisterMessageReceiver(
      [this](win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) { return Receive(Msg, WParam, LParam); });
}

TKQSupport::~TKQSupport() { win32::UnregisterMessageReceiver(handle_); }

// The closures look up this panel's handlers when they fire, so a handler assigned after a row was
// created still takes effect. They hold a bare pointer, so the panel must outlive whoever keeps
// the returned set.
TKQEvents TKQSupport::Events() {
  TKQEvents E;
  E.OnProgress = [this](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    if (OnProgress) OnProgress(Sender, Cancel, Count, Position);
  };
  E.SetBusy = [this](QObject* Sender, bool Busy) { SetBusy(Sender, Busy); };
  E.OnGetText = [this](int32_t Id, std::string& Text) {
    if (OnGetText) OnGetText(Id, Text);
  };
  E.SetCurrentRow = [this](QObject* Row) { SetCurrentLiner(static_cast<TKQLiner*>(Row)); };
  E.OnDeletePages = [this](QObject* Row, bool Several, bool& Accept) {
    if (OnDeletePages) OnDeletePages(Row, Several, Accept);
  };
  return E;
}

std::vector<TKQLiner*> TKQSupport::Rows() const { return Comp->Container->Rows(); }

void TKQSupport::SetBusy(QObject* Sender, bool Busy) {
  AppBusy = Busy;
  if (OnBusy) OnBusy(Sender, Busy);
  Comp->ScrollBar->setEnabled(!Busy && Comp->ScrollBar->maximum() > 0);
}

void TKQSupport::SetCurrentLiner(TKQLiner* Row) {
  if (CurrentLiner) CurrentLiner->SetActive(false);
  CurrentLiner = Row;
  if (Row) Row->SetActive(true);
}

void TKQSupport::Arrange() { Comp->Arrange(); }

void TKQSupport::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  if (Comp->width() != width() || Comp->height() != height()) Comp->resize(width(), height());
}

win32::LRESULT TKQSupport::Receive(win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) {
  // LParam is used as an address in this process, so the check value in WParam must match before
  // it is touched. A zero LParam only empties the queue.
  if (Msg == WM_KQ_FILELIST && WParam == CheckValueOf(WM_KQ_FILELIST)) {
    LoadFileList(reinterpret_cast<const char*>(LParam));
    return 0;
  }
  return 0;
}

namespace {

// The unsigned compare keeps bytes of 0x80 and above, as in UTF-8 names, which a signed char would
// make negative and strip.
std::string Trimmed(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && uint8_t(Text[B]) <= 0x20) ++B;
  while (E > B && uint8_t(Text[E - 1]) <= 0x20) --E;
  return Text.substr(B, E - B);
}

std::string ExtensionOf(const std::string& Name) {
  const size_t Dot = Name.find_last_of('.');
  const size_t Slash = Name.find_last_of('/');
  // A dot before the last slash belongs to a folder: "/a.b/scan" gives "", "/a.b/Scan.PDF" gives
  // ".pdf".
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Ext = Name.substr(Dot);
  for (char& C : Ext) C = char(std::tolower(uint8_t(C)));
  return Ext;
}

}  // namespace

void TKQSupport::LoadFileList(const char* Text) {
  if (Loading) {
    if (Text) FileListQueue.push_back(Trimmed(Text));
    return;
  }
  Loading = true;
  std::vector<std::string> Names;
  auto AddLines = [&Names](const std::string& Entry) {
    std::istringstream In(Entry);
    for (std::string Line; std::getline(In, Line);) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      if (!Line.empty()) Names.push_back(Line);
    }
  };
  for (const std::string& Entry : FileListQueue) AddLines(Entry);
  FileListQueue.clear();
  if (Text) AddLines(Trimmed(Text));
  // The destructor runs on return and on an exception alike, so a failed file does not leave
  // Loading set. The names after the failed one are dropped, but lists queued meanwhile still
  // load, from the message loop once this call has unwound.
  struct TDone {
    TKQSupport* Self;
    ~TDone() {
      Self->Loading = false;
      if (!Self->FileListQueue.empty())
        win32::PostMessageW(Self->handle_, WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), 0);
    }
  } Done{this};
  if (CurrentLiner) CurrentLiner->Strip->SelectAll(false);
  for (const std::string& Name : Names) LoadFile(Name);
}

void TKQSupport::LoadFile(const std::string& Name) {
  const std::string Ext = ExtensionOf(Name);
  struct stat St;
  const bool Regular = stat(Name.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
  if (Ext == ".pdf") {
    if (!Regular) throw platform::Exception("Invalid file name (OnDropLoad pdf).\r\n" + Name);
    TKQLiner* Row = Comp->AddDocument(-2, Name, 0);
    SetCurrentLiner(Row);
    try {
      const bool Loaded = Row->LoadDocument();
      // Tested before the result, so a cancelled load takes its row away quietly and the next file
      // goes on, while a failure raises and ends the list.
      if (Row->Strip->Cancelled) {
        Comp->RemoveDocument(Row);
        return;
      }
      if (!Loaded) throw platform::Exception("Can not process document (OnDropLoad pdf).\r\n" + Name);
    } catch (...) {
      Comp->RemoveDocument(Row);
      throw;
    }
    Arrange();
    return;
  }
  const bool Tiff = Ext == ".tif" || Ext == ".tiff";
  const bool Picture = Ext == ".png" || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".bmp";
  if (!Tiff && !Picture) return;
  // A TIFF gets a row of its own even when an untitled row is current; other pictures join that
  // row.
  if (Tiff || !CurrentLiner || !CurrentLiner->Untitled) {
    TKQLiner* Row = Comp->AddDocument(-3, "", 0);
    SetCurrentLiner(Row);
    try {
      if (!Row->LoadDocument())
        throw platform::Exception(std::string("Can not process document (OnDropNew ") + (Tiff ? "tif" : "img") +
                                  ").\r\n" + Name);
    } catch (...) {
      Comp->RemoveDocument(Row);
      throw;
    }
  }
  Comp->AddImages(CurrentLiner, {Name});
}

}  // namespace app
