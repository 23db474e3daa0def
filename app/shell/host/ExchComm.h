// What the program does with what its host sends: code 2 names a PDF file to open (name=path), kept
// with its display name in a host-driven editing run; every other code is answered 1 and ignored; the
// program serves no data ids. Paths and names are checked before anything is kept or opened.
#pragma once

#include <functional>
#include <string>

#include "app/shell/host/HostLink.h"

namespace app {

class TKQExchCommFrm : public TExchCommFrm {
 public:
  TKQExchCommFrm() : TExchCommFrm("TKQExchCommFrm") {}
  void OnAttach(HWND Sender, uint32_t Pid) override;
  void OnDetach(HWND Sender, uint32_t Pid) override;
  int32_t OnData(uint16_t Code, HWND Sender, const std::string& Text) override;
  bool GetData(uint16_t Id, HWND Requester, std::string& Text) override;
};

// Where a host's file goes to be opened (the main window posts it to the workspace).
extern std::function<void(const std::string& FileName)> HostFileSink;

// A file path a host may name: absolute, at most 4,096 bytes, no control characters, no "=", and
// no "." or ".." parts or empty parts, so that it names the file it reads as.
bool IsHostFilePath(const std::string& Path);
// A display name a host may give: at most 255 bytes, no control characters.
bool IsHostDocumentName(const std::string& Name);

}  // namespace app
