// Frames from a host are outside input: any bytes go through the frame reader, and every frame read is
// handed to the program's link window as the message it carries, with the window as its own peer so
// that attach, detach, time-outs, data replies, coded texts and nested data requests all run.
#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/core/ProgramState.h"
#include "app/shell/host/ExchComm.h"
#include "platform/win32/messages/HostLink.h"

namespace win32 = platform::win32;

namespace {

// Serves every id with the text the input gave last, so a data request sends a nested reply.
class TEchoLink : public app::TKQExchCommFrm {
 public:
  std::string Served;
  bool GetData(uint16_t, app::HWND, std::string& Text) override {
    Text = Served;
    return !Text.empty();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TEchoLink* Link = new TEchoLink();
  size_t Offset = 0;
  while (Offset < size) {
    win32::TLinkFrame Frame;
    size_t Used = 0;
    if (win32::ParseLinkFrame(data + Offset, size - Offset, Frame, Used) != win32::TLinkParse::Frame) break;
    Offset += Used;
    if (Frame.Kind != win32::kLinkFrameMessage) continue;
    Link->PeerWindow = Link->Handle();
    Link->PeerProcessId = win32::GetCurrentProcessId();
    app::RunMode = (Frame.Flags & win32::kLinkWParamIsSender) ? 2 : 1;
    Link->Served = Frame.ClassName;
    if (Frame.Flags & win32::kLinkCopyData) {
      win32::COPYDATASTRUCT Copy{Frame.LParam, win32::DWORD(Frame.Data.size()), Frame.Data.data()};
      Link->WMCopyData(win32::WPARAM(Frame.WParam & 1 ? Link->Handle() : Frame.WParam),
                       reinterpret_cast<win32::LPARAM>(&Copy));
    } else {
      Link->WMExchange(Frame.WParam, Frame.LParam & 1 ? win32::LPARAM(Link->Handle()) : win32::LPARAM(Frame.LParam));
    }
  }
  app::HostFileList.clear();
  app::RunMode = 0;
  return 0;
}
