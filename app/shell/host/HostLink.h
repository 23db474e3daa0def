// The link between the program and a host program of its family: one hidden link window per process,
// synchronous messages with a time-out. Both ends run this code: a ping, attach and detach with the
// process id, a time-out setting, data requests by a 16-bit id answered with a text, and texts sent
// with a 16-bit code. The link window is a registered message receiver of the platform's window
// messages (no widget: it is never shown), so the protocol needs no Qt.
//
// Everything from the peer is outside input: payloads shorter than their kind needs are answered 0,
// time-outs are clamped to 1 to 60 seconds, an attach must name the process of the connection it came
// on, and once a peer is attached only that peer is served.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/messages/HostLink.h"

namespace app {

using platform::win32::HWND;

// Message of pings and data requests.
constexpr platform::win32::UINT WM_EXCHANGE = platform::win32::WM_USER + 0x100;
// Kinds in the high 16 bits of a WM_COPYDATA's dwData; a text carries only its code.
constexpr uint32_t kLinkDataReply = 0x12350000u, kLinkAttach = 0x12360000u, kLinkDetach = 0x12370000u,
                   kLinkTimeout = 0x12380000u;
// Ping, ping reply and acknowledgements: fixed, distinct, their low 16 bits 0.
constexpr uint32_t kLinkPing = 0x5A170000u, kLinkPingReply = 0x5A180000u, kLinkDataAck = 0x5A190000u,
                   kLinkAttachAck = 0x5A1A0000u, kLinkDetachAck = 0x5A1B0000u, kLinkTimeoutAck = 0x5A1C0000u;
constexpr int32_t kLinkMinTimeout = 1, kLinkMaxTimeout = 60;
constexpr uint32_t kNoPeerProcess = 0xFFFFFFFFu;
constexpr HWND kNoPeerWindow = -1;

class TExchCommFrm {
 public:
  explicit TExchCommFrm(std::string ClassName = "TKQExchCommFrm");
  virtual ~TExchCommFrm();
  TExchCommFrm(const TExchCommFrm&) = delete;
  TExchCommFrm& operator=(const TExchCommFrm&) = delete;

  HWND Handle() const { return handle_; }
  // The own process id in decimal: the name peers find this window by.
  const std::string& Caption() const { return caption_; }
  // Takes the host's role: listens for one peer. False when no socket can be made safely.
  bool ListenAsHost();
  bool HostRole() const { return hostRole_; }

  bool Ping(HWND Window);
  int32_t SendPid(uint32_t Kind, uint32_t Value);
  int32_t SendCopyData(uint16_t Code, const void* Data, uint32_t Length);
  int32_t SendText(uint16_t Code, const std::string& Text);
  int32_t RequestData(uint16_t Id, std::string& Text);
  bool FindPeerByPid(int32_t Pid);
  bool FindPeerByHandle(HWND Window);

  virtual void OnAttach(HWND Sender, uint32_t Pid);
  virtual void OnDetach(HWND Sender, uint32_t Pid);
  virtual int32_t OnData(uint16_t Code, HWND Sender, const std::string& Text);
  virtual bool GetData(uint16_t Id, HWND Requester, std::string& Text);

  // The two message handlers, public for the fuzz target.
  platform::win32::LRESULT WMCopyData(platform::win32::WPARAM WParam, platform::win32::LPARAM LParam);
  platform::win32::LRESULT WMExchange(platform::win32::WPARAM WParam, platform::win32::LPARAM LParam);

  std::recursive_mutex RequestLock;
  HWND PeerWindow = kNoPeerWindow;
  uint32_t PeerProcessId = kNoPeerProcess;
  std::string WindowClassName;
  int32_t TimeoutSeconds = 10;
  std::vector<uint8_t> ReplyData;
  int32_t ReplyLength = 0;
  uint8_t Busy = 0;

 private:
  uint32_t TimeoutMs() const { return uint32_t(TimeoutSeconds) * 1000; }
  bool SendToPeer(HWND Window, platform::win32::UINT Msg, platform::win32::WPARAM WParam,
                  platform::win32::LPARAM LParam, uint32_t Timeout, uintptr_t& Answer);
  HWND handle_ = 0;
  std::string caption_;
  bool hostRole_ = false;
};

// The process's one link window, or null.
extern std::unique_ptr<TExchCommFrm> HostLink;

void CreateHostLink(std::function<std::unique_ptr<TExchCommFrm>()> Make);
bool HostConnect(int32_t Peer, int32_t Timeout);
void HostDisconnect(int32_t Timeout);
int32_t HostSendText(uint16_t Code, const std::string& Text);
int32_t HostRequest(uint16_t Id, std::string& Text);

// The time-out a peer asks for, kept within 1 to 60 seconds.
int32_t ClampLinkTimeout(int64_t Seconds);

}  // namespace app
