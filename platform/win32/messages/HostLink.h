// Window messages between processes: the link between the program and its host. A link window is a
// registered message receiver with a class name. A link window in the host's role listens on a
// Unix-domain socket named after its process id (and one named after its public handle) in a private
// folder: $XDG_RUNTIME_DIR/quillmark (mode 0700, owned by the user), or without that variable a
// "quillmark-<uid>" folder made the same way under the temp base. The other side listens on nothing:
// FindWindowA connects, and every message of both sides passes over that one connection.
//
// A peer is only ever a process of the same user (SO_PEERCRED): a connection whose credentials differ
// is closed before a byte is read, a socket named after a process id must be served by that process,
// and a listener keeps one peer at a time. Frames are length-prefixed and at most kMaxLinkFrame bytes;
// a longer or malformed frame drops the connection.
//
// SendMessageTimeoutA to a peer writes a frame and waits for its answer; meanwhile it serves the frames
// that arrive on the links (a peer's nested send) but no other event, as the platform's call does. An
// event loop watches the links through LinkDescriptors and ServeLinkDescriptor. The links belong to the
// thread of the first link window: calls from another thread fail with ERROR_ACCESS_DENIED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/messages/Messages.h"

namespace platform::win32 {

constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr DWORD ERROR_TIMEOUT = 1460;

struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  DWORD cbData = 0;
  const void* lpData = nullptr;
};

// The largest frame a link reads or writes, its length field included.
constexpr size_t kMaxLinkFrame = 64 * 1024;

DWORD GetCurrentProcessId();

// Makes Window a link window of ClassName (at most 255 bytes); its class is what GetClassNameA answers.
void RegisterLinkWindow(HWND Window, const std::string& ClassName);
// Closes the window's listener and connections.
void UnregisterLinkWindow(HWND Window);
// Puts Window in the host's role: it listens for one peer. False when the folder or a socket cannot
// be made safely.
bool ListenForLinkPeer(HWND Window);
// The number a peer may name the listening Window by instead of its process id (0 when not listening).
HWND LinkPublicHandle(HWND Window);
// The folder the sockets lie in (made and checked), empty when it cannot be had safely.
std::string LinkSocketFolder();

// Connects to the link window in the host's role whose caption (its process id in decimal) is
// Caption and whose class name equals ClassName, ignoring case; 0 when there is none, when the socket
// is served by another process or user, or when the class differs. The connection belongs to the
// newest link window that is not listening.
HWND FindWindowA(const char* ClassName, const char* Caption);
// The process of a window: this process for a local one, the peer's for a link; a public handle of a
// listener (LinkPublicHandle) connects to it as FindWindowA does. 0 for anything else.
DWORD GetWindowThreadProcessId(HWND Window, DWORD* ProcessId);
// The class name of a local link window or of a connected peer's; 0 when unknown.
int32_t GetClassNameA(HWND Window, char* Buffer, int32_t Size);
// For a local window: SendMessageW. For a peer: the message goes over the link; WM_COPYDATA's
// COPYDATASTRUCT travels with its bytes, and a parameter equal to the sender's own link window arrives
// as the receiver's handle of the sender. 0 on failure or time-out (GetLastError tells which), else
// non-zero with the answer in *Result.
LRESULT SendMessageTimeoutA(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam, UINT Flags, UINT TimeoutMs,
                            uintptr_t* Result);

// The descriptors an event loop watches, and what it calls when one is readable. The hook is called
// whenever the set changes.
std::vector<int> LinkDescriptors();
void ServeLinkDescriptor(int Descriptor);
void SetLinkWatchHook(std::function<void()> Changed);
// Serves what the links hold for up to TimeoutMs (0: only what is there), for loops without Qt.
void ServeLinks(int TimeoutMs);

// One frame as it travels (public for the frame reader's tests and fuzz target).
struct TLinkFrame {
  uint8_t Kind = 0;  // kLinkFrame* below
  uint8_t Flags = 0;
  uint32_t Sequence = 0;
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  uint32_t LParam = 0;  // dwData for copy data
  int32_t Result = 0;
  std::string ClassName;
  std::string Data;
};
constexpr uint8_t kLinkFrameHello = 1, kLinkFrameHelloAnswer = 2, kLinkFrameMessage = 3, kLinkFrameAnswer = 4,
                  kLinkFrameFailed = 5;
constexpr uint8_t kLinkWParamIsSender = 1, kLinkLParamIsSender = 2, kLinkCopyData = 4;

enum class TLinkParse { NeedMore, Frame, Malformed };
// Reads one frame from the front of Bytes; Used is its length when a frame was read.
TLinkParse ParseLinkFrame(const uint8_t* Bytes, size_t Size, TLinkFrame& Frame, size_t& Used);
std::string EncodeLinkFrame(const TLinkFrame& Frame);

}  // namespace platform::win32
