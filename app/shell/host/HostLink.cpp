/*
 * Exchanges synchronous messages between this process's link window and one peer. SendPid,
 * SendCopyData and RequestData ping the peer before they send; what arrives goes to WMExchange or
 * WMCopyData, which check it and call the virtual handlers. A data request is nested: while
 * RequestData waits in its send, the peer's WMExchange sends the text back and WMCopyData stores
 * it in ReplyData. Busy is 1 while a handler runs, and SendPid, SendText and RequestData then
 * return -1. The Host functions work on HostLink, so CreateHostLink has to run first.
 */
#include "app/shell/host/HostLink.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace app {

namespace win32 = platform::win32;

std::unique_ptr<TExchCommFrm> HostLink;

namespace {

// Low byte first, as SendPid writes it, whatever the processor's own order: 39 30 00 00 in hex is
// 0x3039, or 12345.
uint32_t ReadLinkU32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

}  // namespace

int32_t ClampLinkTimeout(int64_t Seconds) {
  return int32_t(std::clamp<int64_t>(Seconds, kLinkMinTimeout, kLinkMaxTimeout));
}

TExchCommFrm::TExchCommFrm(std::string ClassName)
    : WindowClassName(std::move(ClassName)), caption_(std::to_string(win32::GetCurrentProcessId())) {
  // The receiver holds this, so it must be unregistered before the object goes, as the destructor
  // does.
  handle_ = win32::RegisterMessageReceiver([this](win32::UINT Msg, win32::WPARAM W, win32::LPARAM L) {
    if (Msg == win32::WM_COPYDATA) return WMCopyData(W, L);
    if (Msg == WM_EXCHANGE) return WMExchange(W, L);
    return win32::LRESULT(0);
  });
  win32::RegisterLinkWindow(handle_, WindowClassName);
}

TExchCommFrm::~TExchCommFrm() {
  win32::UnregisterLinkWindow(handle_);
  win32::UnregisterMessageReceiver(handle_);
}

bool TExchCommFrm::ListenAsHost() {
  hostRole_ = win32::ListenForLinkPeer(handle_);
  return hostRole_;
}

bool TExchCommFrm::SendToPeer(HWND Window, win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam,
                              uint32_t Timeout, uintptr_t& Answer) {
  // Cleared first so that a failed send leaves no old answer; true means only that the message was
  // answered, and the answer may still be 0.
  Answer = 0;
  return Window != kNoPeerWindow &&
         win32::SendMessageTimeoutA(Window, Msg, WParam, LParam, win32::SMTO_NORMAL, Timeout, &Answer) != 0;
}

bool TExchCommFrm::Ping(HWND Window) {
  uintptr_t Answer = 0;
  return SendToPeer(Window, WM_EXCHANGE, kLinkPing, 0, TimeoutMs(), Answer) && uint32_t(Answer) == kLinkPingReply;
}

int32_t TExchCommFrm::SendPid(uint32_t Kind, uint32_t Value) {
  // -1 means that nothing but a ping was sent, -2 that the message itself failed or timed out;
  // other values are the peer's answer.
  if (Busy || !Ping(PeerWindow)) return -1;
  uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  win32::COPYDATASTRUCT Copy;
  Copy.dwData = Kind;
  Copy.cbData = 4;
  Copy.lpData = Bytes;
  uintptr_t Answer = 0;
  if (!SendToPeer(PeerWindow, win32::WM_COPYDATA, win32::WPARAM(handle_), reinterpret_cast<win32::LPARAM>(&Copy),
                  TimeoutMs(), Answer))
    return -2;
  return int32_t(Answer);
}

// Does not look at Busy; SendText does so before calling it.
int32_t TExchCommFrm::SendCopyData(uint16_t Code, const void* Data, uint32_t Length) {
  if (!Ping(PeerWindow)) return -1;
  win32::COPYDATASTRUCT Copy;
  Copy.dwData = Code;
  Copy.cbData = Length;
  Copy.lpData = Data;
  uintptr_t Answer = 0;
  if (!SendToPeer(PeerWindow, win32::WM_COPYDATA, win32::WPARAM(handle_), reinterpret_cast<win32::LPARAM>(&Copy),
                  TimeoutMs(), Answer))
    return -2;
  return int32_t(Answer);
}

int32_t TExchCommFrm::SendText(uint16_t Code, const std::string& Text) {
  if (Busy) return -1;
  return SendCopyData(Code, Text.data(), uint32_t(Text.size()));
}

int32_t TExchCommFrm::RequestData(uint16_t Id, std::string& Text) {
  Text.clear();
  if (Busy) return -1;
  // Held until the reply is copied out, so that requests from two threads cannot mix their texts
  // in ReplyData.
  std::lock_guard<std::recursive_mutex> Guard(RequestLock);
  if (!Ping(PeerWindow)) return -1;
  uintptr_t Answer = 0;
  // Twice the usual time: the peer answers through a message of its own first.
  if (!SendToPeer(PeerWindow, WM_EXCHANGE, kLinkDataReply + Id, win32::LPARAM(handle_), 2 * TimeoutMs(), Answer))
    return -2;
  // This is the answer WMCopyData gave here, handed back by the peer's WMExchange, so ReplyData
  // was filled during the send. An empty text is not acknowledged and ends as 0, like no data.
  if (uint32_t(Answer) != kLinkDataAck) return 0;
  Text.assign(ReplyData.begin(), ReplyData.begin() + std::min<size_t>(size_t(ReplyLength), ReplyData.size()));
  ReplyData.clear();
  ReplyLength = 0;
  return 1;
}

bool TExchCommFrm::FindPeerByPid(int32_t Pid) {
  // Forgets the peer on this side only; no detach is sent.
  if (Pid == -1) {
    PeerWindow = kNoPeerWindow;
    PeerProcessId = kNoPeerProcess;
    return false;
  }
  if (Pid <= 0) return false;
  const HWND Window = win32::FindWindowA(WindowClassName.c_str(), std::to_string(Pid).c_str());
  // The peer fields change only after a good ping, so a failed search keeps the earlier peer.
  if (!Window || !Ping(Window)) return false;
  PeerProcessId = uint32_t(Pid);
  PeerWindow = Window;
  return true;
}

bool TExchCommFrm::FindPeerByHandle(HWND Window) {
  if (Window == kNoPeerWindow) {
    PeerWindow = kNoPeerWindow;
    PeerProcessId = kNoPeerProcess;
    return false;
  }
  win32::DWORD Pid = 0;
  // Never this process's own windows: a peer is another process.
  if (Window <= 0 || win32::IsWindow(Window)) return false;
  win32::GetWindowThreadProcessId(Window, &Pid);
  if (Pid == 0 || !Ping(Window)) return false;
  PeerProcessId = Pid;
  PeerWindow = Window;
  return true;
}

void TExchCommFrm::OnAttach(HWND, uint32_t) {}
void TExchCommFrm::OnDetach(HWND, uint32_t) {}
int32_t TExchCommFrm::OnData(uint16_t, HWND, const std::string&) { return 0; }
bool TExchCommFrm::GetData(uint16_t, HWND, std::string& Text) {
  Text.clear();
  return false;
}

win32::LRESULT TExchCommFrm::WMExchange(win32::WPARAM WParam, win32::LPARAM LParam) {
  struct TBusy {
    uint8_t& B;
    ~TBusy() { B = 0; }
  } Guard{Busy};
  Busy = 1;
  // The high half is the kind and the low half the id: 0x12350007 asks for data id 7.
  const uint32_t High = uint32_t(WParam) & 0xFFFF0000u;
  if (High == kLinkPing) return LParam == 0 ? win32::LRESULT(kLinkPingReply) : 0;
  if (High != kLinkDataReply) return 0;
  // Data goes to the attached peer only, and only to the window it asks from.
  const HWND Requester = HWND(LParam);
  if (PeerWindow == kNoPeerWindow || Requester != PeerWindow) return 0;
  std::string Text;
  if (!GetData(uint16_t(WParam), Requester, Text)) return 0;
  win32::COPYDATASTRUCT Copy;
  // The request's own value goes back, so the requester's WMCopyData sees the kind kLinkDataReply.
  Copy.dwData = uint32_t(WParam);
  Copy.cbData = uint32_t(Text.size());
  Copy.lpData = Text.data();
  uintptr_t Answer = 0;
  // SendText would refuse here, because Busy is 1.
  if (!SendToPeer(Requester, win32::WM_COPYDATA, win32::WPARAM(handle_), reinterpret_cast<win32::LPARAM>(&Copy),
                  TimeoutMs(), Answer))
    return 0;
  return win32::LRESULT(uint32_t(Answer));
}

win32::LRESULT TExchCommFrm::WMCopyData(win32::WPARAM WParam, win32::LPARAM LParam) {
  const HWND Sender = HWND(WParam);
  const auto* Copy = reinterpret_cast<const win32::COPYDATASTRUCT*>(LParam);
  if (!Copy || (Copy->cbData && !Copy->lpData)) return 0;
  char Class[256] = {0};
  // Both ends must use the same window class name, apart from case, or their messages are answered
  // 0.
  if (win32::GetClassNameA(Sender, Class, sizeof(Class)) <= 0 || strcasecmp(Class, WindowClassName.c_str()) != 0)
    return 0;
  const uint32_t Kind = uint32_t(Copy->dwData) & 0xFFFF0000u;
  const bool FromPeer = PeerWindow != kNoPeerWindow && Sender == PeerWindow;
  // Only the attach may come from a window that is not the peer, and only while none is attached.
  if (!FromPeer && (Kind != kLinkAttach || PeerWindow != kNoPeerWindow)) return 0;
  struct TBusy {
    uint8_t& B;
    ~TBusy() { B = 0; }
  } Guard{Busy};
  Busy = 1;
  const auto* Bytes = static_cast<const uint8_t*>(Copy->lpData);
  const uint32_t Size = Copy->cbData;
  switch (Kind) {
    case kLinkDataReply:
      if (Size == 0) {
        ReplyData.clear();
        ReplyLength = 0;
        return 0;
      }
      ReplyData.assign(Bytes, Bytes + Size);
      ReplyLength = int32_t(Size);
      return win32::LRESULT(kLinkDataAck);
    case kLinkAttach: {
      if (Size < 4) return 0;
      const uint32_t Pid = ReadLinkU32(Bytes);
      win32::DWORD Real = 0;
      win32::GetWindowThreadProcessId(Sender, &Real);
      // The id must be the process the message came from.
      if (Real == 0 || Pid != Real) return 0;
      PeerProcessId = Pid;
      PeerWindow = Sender;
      OnAttach(Sender, Pid);
      return win32::LRESULT(kLinkAttachAck);
    }
    case kLinkDetach: {
      if (Size < 4 || ReadLinkU32(Bytes) != PeerProcessId) return 0;
      // Kept for OnDetach, which runs after the peer fields are cleared and so already finds no
      // peer attached.
      const uint32_t Pid = PeerProcessId;
      PeerWindow = kNoPeerWindow;
      PeerProcessId = kNoPeerProcess;
      OnDetach(Sender, Pid);
      return win32::LRESULT(kLinkDetachAck);
    }
    case kLinkTimeout:
      if (Size < 4) return 0;
      // Read as signed before clamping, so 0xFFFFFFFF is -1 and gives 1 second, not 60.
      TimeoutSeconds = ClampLinkTimeout(int32_t(ReadLinkU32(Bytes)));
      return win32::LRESULT(kLinkTimeoutAck);
    default:
      // Any other kind is a text; its code is the low 16 bits of dwData, and its length comes from
      // Size, not from a closing zero.
      return OnData(uint16_t(Copy->dwData), Sender, std::string(reinterpret_cast<const char*>(Bytes), Size));
  }
}

void CreateHostLink(std::function<std::unique_ptr<TExchCommFrm>()> Make) {
  // The old link window is unregistered before the new one is made, so the two never exist side by
  // side.
  HostLink.reset();
  HostLink = Make();
}

bool HostConnect(int32_t Peer, int32_t Timeout) {
  if (!HostLink) return false;
  HostLink->TimeoutSeconds = ClampLinkTimeout(Timeout);
  if (Peer == -1) {
    // With a peer attached, -1 changes only the time-out and returns false.
    if (HostLink->PeerProcessId == kNoPeerProcess) throw platform::Exception("Zerezezazu communications are disabled");
    return false;
  }
  // The number is tried as a process id first, then as a window handle.
  if (!HostLink->FindPeerByPid(Peer) && !HostLink->FindPeerByHandle(HWND(Peer))) return false;
  // The attach must come first, since the other end takes a time-out only from its attached peer.
  // The errors -1 and -2 turn into 0xFFFFFFFF and 0xFFFFFFFE and so match no acknowledgement.
  if (uint32_t(HostLink->SendPid(kLinkAttach, win32::GetCurrentProcessId())) != kLinkAttachAck) return false;
  return uint32_t(HostLink->SendPid(kLinkTimeout, uint32_t(HostLink->TimeoutSeconds))) == kLinkTimeoutAck;
}

void HostDisconnect(int32_t Timeout) {
  if (!HostLink) return;
  if (HostLink->PeerProcessId != kNoPeerProcess) {
    HostLink->TimeoutSeconds = ClampLinkTimeout(Timeout);
    // The result is ignored, as the link is freed either way. The ping and the detach each have
    // the full time-out, so a Timeout of 5 can take about 10 seconds.
    HostLink->SendPid(kLinkDetach, win32::GetCurrentProcessId());
  }
  HostLink.reset();
}

int32_t HostSendText(uint16_t Code, const std::string& Text) { return HostLink ? HostLink->SendText(Code, Text) : -1; }

int32_t HostRequest(uint16_t Id, std::string& Text) {
  Text.clear();
  return HostLink ? HostLink->RequestData(Id, Text) : -1;
}

}  // namespace app
