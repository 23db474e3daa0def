/*
 * Checks the file a host names and, when path and name both hold, passes it to HostFileSink,
 * keeping it in HostFileList as well in run mode 2.
 */
#include "app/shell/host/ExchComm.h"

#include "app/shell/core/ProgramState.h"

namespace app {

std::function<void(const std::string& FileName)> HostFileSink;

namespace {

// Compared unsigned, so UTF-8 bytes from 0x80 up pass.
bool HasHostControlCharacters(const std::string& Text) {
  for (char C : Text)
    if (uint8_t(C) < 0x20 || uint8_t(C) == 0x7F) return true;
  return false;
}

}  // namespace

bool IsHostFilePath(const std::string& Path) {
  if (Path.size() < 2 || Path.size() > 4096 || Path[0] != '/' || Path.back() == '/' || HasHostControlCharacters(Path) ||
      Path.find('=') != std::string::npos)
    return false;
  size_t Start = 1;
  // Walks the parts between slashes: "/a//b" gives "a", then an empty part, and is refused.
  while (Start <= Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string::npos) End = Path.size();
    const std::string Part = Path.substr(Start, End - Start);
    if (Part.empty() || Part == "." || Part == "..") return false;
    Start = End + 1;
  }
  return true;
}

bool IsHostDocumentName(const std::string& Name) { return Name.size() <= 255 && !HasHostControlCharacters(Name); }

void TKQExchCommFrm::OnAttach(HWND, uint32_t) {}
void TKQExchCommFrm::OnDetach(HWND, uint32_t) {}

int32_t TKQExchCommFrm::OnData(uint16_t Code, HWND, const std::string& Text) {
  if (Code != 2) return 1;
  const size_t Equal = Text.find('=');
  const std::string Name = Equal == std::string::npos ? std::string() : Text.substr(0, Equal);
  // Without "=" the whole text is the path and the name is empty, which is accepted; a second "="
  // lands in the path and refuses it.
  const std::string Value = Equal == std::string::npos ? Text : Text.substr(Equal + 1);
  // A file the program would open and, at close, delete: nothing is kept unless both parts hold.
  if (!IsHostFilePath(Value) || !IsHostDocumentName(Name)) return 0;
  // Stored path first; neither part can hold "=", so the entry splits in one way only.
  if (RunMode == 2) HostFileList.push_back(Value + "=" + Name);
  if (HostFileSink) HostFileSink(Value);
  return 0;
}

bool TKQExchCommFrm::GetData(uint16_t, HWND, std::string& Text) {
  Text.clear();
  return false;
}

}  // namespace app
