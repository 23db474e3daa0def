// The files a host sends, one at a time: each waits in a queue while another list loads, and opens as a
// row of origin 1 once the list before it has ended.
#include <sys/stat.h>

#include <cctype>

#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Liner.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

// Bytes up to 0x20 go from both ends, and inner blanks stay. Read as unsigned, the bytes of UTF-8
// letters above 0x7F are not mistaken for blanks; a text of blanks alone gives an empty name.
std::string TrimmedHostName(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && uint8_t(Text[B]) <= 0x20) ++B;
  while (E > B && uint8_t(Text[E - 1]) <= 0x20) --E;
  return Text.substr(B, E - B);
}

bool HasPdfExtension(const std::string& Name) {
  const size_t Dot = Name.find_last_of('.');
  const size_t Slash = Name.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
  std::string Ext = Name.substr(Dot);
  for (char& C : Ext) C = char(std::tolower(uint8_t(C)));
  return Ext == ".pdf";
}

}  // namespace

// Loading a row serves events, so a second call can come in the middle of it; that call only
// queues its name. A null Name works off the queue alone.
void TKQSupport::LoadQueuedFile(const char* Name) {
  if (Loading) {
    if (Name) HostFileQueue.push_back(TrimmedHostName(Name));
    return;
  }
  Loading = true;
  SetBusy(nullptr, true);
  std::vector<std::string> Names;
  Names.swap(HostFileQueue);
  if (Name) Names.push_back(TrimmedHostName(Name));
  // Runs on a raise too. Names queued meanwhile are announced by a posted message rather than
  // opened by a nested call.
  struct TDone {
    TKQSupport* Self;
    ~TDone() {
      Self->Loading = false;
      if (!Self->HostFileQueue.empty())
        platform::win32::PostMessageW(Self->Handle(), WM_KQ_HOSTFILE, CheckValueOf(WM_KQ_HOSTFILE), 0);
      Self->SetBusy(nullptr, false);
    }
  } Done{this};
  if (CurrentLiner) CurrentLiner->Strip->SelectAll(false);
  for (const std::string& File : Names) {
    if (File.empty() || !HasPdfExtension(File)) continue;
    struct stat St;
    if (stat(File.c_str(), &St) != 0 || S_ISDIR(St.st_mode))
      throw platform::Exception(LanguageFormat(3047, "Invalid file name (OnCmdLoad pdf).\r\n%1", {File}));
    TKQLiner* Row = Comp->AddDocument(0, File, 1);
    SetCurrentLiner(Row);
    try {
      const bool Loaded = Row->LoadDocument();
      // A cancel drops this row and goes on to the next name; it is checked first so that it isn't
      // reported as a failure.
      if (Row->Strip->Cancelled) {
        Comp->RemoveDocument(Row);
        continue;
      }
      if (!Loaded)
        throw platform::Exception(LanguageFormat(3048, "Can not process document (OnCmdLoad pdf).\r\n%1", {File}));
    } catch (...) {
      Comp->RemoveDocument(Row);
      throw;
    }
    Arrange();
  }
}

}  // namespace app
