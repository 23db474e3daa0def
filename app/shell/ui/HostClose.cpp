// Closing a host-driven editing run: the rows are saved or dropped, the run's documents reported to the
// host (codes 3 to 6) and the host polled until it is idle, within a deadline and until Cancel.
#include <QThread>
#include <algorithm>
#include <chrono>

#include "app/shell/core/ProgramState.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/host/HostLink.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/HostRun.h"
#include "app/shell/ui/MainForm.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"

namespace app {

namespace ui = platform::ui;

namespace {

bool Contains(const std::vector<std::string>& List, const std::string& Text) {
  return std::find(List.begin(), List.end(), Text) != List.end();
}

// Splits at the first "="; an entry without one is returned whole here, while AfterEqual gives an
// empty text for it.
std::string BeforeEqual(const std::string& Entry) { return Entry.substr(0, Entry.find('=')); }

std::string AfterEqual(const std::string& Entry) {
  const size_t Equal = Entry.find('=');
  return Equal == std::string::npos ? std::string() : Entry.substr(Equal + 1);
}

// The host's display name of a file it sent, empty for the program's own documents.
bool SentByHost(const std::string& FileName) {
  // HostFileList entries put the local file before "=" and the host's name after it;
  // HostDocumentList entries are the other way round.
  for (const std::string& Entry : HostFileList)
    if (BeforeEqual(Entry) == FileName) return true;
  return false;
}

// A number text as the poll reads it: "0" only when the whole text is the integer 0.
bool IsIdleAnswer(const std::string& Text) {
  int32_t Value = -1;
  return platform::TryStrToInt(Text, Value) && Value == 0;
}

}  // namespace

// Settles the rows first, then reports to the host, and lastly waits for it. False is returned
// only for Cancel, before any row is saved or any file deleted.
bool TMainFrm::HostCloseQuery() {
  // Rows' files that are neither the host's nor listed yet are reported as created, but remembered
  // here so that the clean-up spares them.
  std::vector<std::string> AddedAtClosing;
  for (TKQLiner* Row : Support->Rows())
    if (!SentByHost(Row->FileName) && !Contains(CreatedDocumentList, Row->FileName)) {
      CreatedDocumentList.push_back(Row->FileName);
      AddedAtClosing.push_back(Row->FileName);
    }
  // With nothing to report and no modified row the answer is No without asking; a run already
  // validated counts as Yes.
  bool CanClose = DestroyedHostList.empty() && CreatedDocumentList.empty() && HostDocumentList.empty();
  for (TKQLiner* Row : Support->Rows())
    if (Row->Modified) CanClose = false;
  const int32_t Answer = CanClose    ? ui::mrNo
                         : Validated ? ui::mrYes
                                     : ShowMsgBox(this, LanguageText(69, "Apply the changes before closing ?"), "", 35);
  if (Answer == ui::mrCancel) {
    // Cancel must take these names back: a second close would find them already listed, leave them
    // out of AddedAtClosing, and the clean-up would then delete their files.
    for (const std::string& Name : AddedAtClosing)
      CreatedDocumentList.erase(std::find(CreatedDocumentList.begin(), CreatedDocumentList.end(), Name));
    return false;
  }
  if (Answer == ui::mrYes) {
    Support->OnSaveQuery = nullptr;
    bool Accept = true;
    for (TKQLiner* Row : Support->Rows()) {
      if (!Accept) break;
      if (Row->Modified) Support->DoLinerButton(Row, Row->Strip->Count() == 0 ? 4 : 1, Accept);
    }
    Validated = true;
  } else {
    for (TKQLiner* Row : Support->Rows())
      if (Row->FileOrigin > 1) DeleteFileSafe(Row->FileName, true);
    Validated = false;
  }
  ShowEstimate(false);
  SupportBusy(nullptr, true);
  LblInfo->SetCaption(LanguageText(67, "Preparing"));
  // Restores the window on every way out, exceptions included. It is declared before CleanUp and
  // so destroyed after it: the files go first, then the busy state ends.
  struct TIdle {
    TMainFrm* Self;
    ~TIdle() {
      Self->SupportBusy(nullptr, false);
      ui::TApplication::ProcessMessages();
      Self->LblInfo->SetCaption("");
      Self->AdvPBar->Infinite = false;
      Self->PnProc->hide();
      Self->ShowEstimate(true);
    }
  } Idle{this};
  // Works on copies of the lists and deletes when the method ends, after WaitHostIdle, so the
  // reported files still exist while the host is being polled.
  struct TCleanUp {
    bool Validated;
    std::vector<std::string> Created, Added, HostDocuments;
    ~TCleanUp() {
      if (!Validated) return;
      for (const std::string& Name : Created)
        if (!Contains(Added, Name)) DeleteFileSafe(Name, true);
      for (const std::string& Entry : HostDocuments) DeleteFileSafe(AfterEqual(Entry), true);
    }
  } CleanUp{Validated, CreatedDocumentList, AddedAtClosing, HostDocumentList};
  // Must come before SendHostDocuments: it takes the documents it reports out of HostFileList, and
  // those left there are sent with code 6.
  if (Validated) ReportToHost();
  LblInfo->SetCaption(LanguageText(68, "Sending"));
  SendHostDocuments();
  WaitHostIdle();
  return true;
}

// Position also counts entries that are skipped, so the progress still reaches Total: 2 created, 3
// host documents and 1 destroyed make 6 steps, even if one of the 3 is the destroyed one.
void TMainFrm::ReportToHost() {
  const int32_t Total = int32_t(CreatedDocumentList.size() + HostDocumentList.size() + DestroyedHostList.size());
  int32_t Position = 0;
  auto Send = [&](uint16_t Code, const std::string& Text) {
    SupportProgress(nullptr, nullptr, Total, Position);
    ui::TApplication::ProcessMessagesWithoutInput();
    HostSendText(Code, Text);
    ui::TApplication::ProcessMessages();
  };
  for (const std::string& Entry : CreatedDocumentList) {
    ++Position;
    Send(3, Entry);
  }
  for (const std::string& Entry : HostDocumentList) {
    ++Position;
    const std::string HostName = BeforeEqual(Entry);
    // A document both changed and destroyed is reported once, with code 5 in the loop below.
    if (Contains(DestroyedHostList, HostName)) continue;
    HostFileList.erase(std::remove_if(HostFileList.begin(), HostFileList.end(),
                                      [&](const std::string& E) { return AfterEqual(E) == HostName; }),
                       HostFileList.end());
    Send(4, Entry);
  }
  for (const std::string& HostName : DestroyedHostList) {
    ++Position;
    auto Sent = std::find_if(HostFileList.begin(), HostFileList.end(),
                             [&](const std::string& E) { return AfterEqual(E) == HostName; });
    // The local file is deleted here because its entry leaves the list SendHostDocuments works
    // from. A name without an entry is still reported.
    if (Sent != HostFileList.end()) {
      DeleteFileSafe(BeforeEqual(*Sent), true);
      HostFileList.erase(Sent);
    }
    Send(5, HostName);
  }
}

void TMainFrm::SendHostDocuments() {
  // The list is emptied before the loop, since messages processed between sends may run code that
  // looks at it.
  const std::vector<std::string> Entries = std::move(HostFileList);
  HostFileList.clear();
  int32_t Position = 0;
  for (const std::string& Entry : Entries) {
    SupportProgress(nullptr, nullptr, int32_t(Entries.size()), ++Position);
    DeleteFileSafe(BeforeEqual(Entry), true);
    HostSendText(6, AfterEqual(Entry));
    ui::TApplication::ProcessMessages();
  }
}

// Returns when the host answers 0, when the request gives less than 1, on Cancel or at the
// deadline; the caller closes in each case.
void TMainFrm::WaitHostIdle() {
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(HostIdleLimitMs);
  // Forgets an earlier Cancel, which would otherwise end this wait after the first poll.
  CancelRequested = false;
  // Cancel stays offered: a host that stays busy must not hold the window open.
  ShowEstimate(true);
  for (;;) {
    std::string Text;
    if (HostRequest(10, Text) < 1 || IsIdleAnswer(Text)) return;
    // Polls about once a second, but never sleeps past the deadline: with a limit of 2500 ms the
    // host is asked near 0, 1000 and 2000, and the wait ends at 2500 without another request.
    const auto Next = std::min(Deadline, TClock::now() + std::chrono::milliseconds(1000));
    while (TClock::now() < Next && !CancelRequested) {
      ui::TApplication::ProcessMessages();
      QThread::msleep(10);
    }
    if (CancelRequested || TClock::now() >= Deadline) return;
  }
}

}  // namespace app
