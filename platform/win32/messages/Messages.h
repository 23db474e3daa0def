// Window messages inside the program. A window handle names a registered receiver (a function on the
// thread that registered it). PostMessageW queues from any thread; SendMessageW calls the receiver
// at once and only on the receiver's own thread. A text posted with a message is owned by the message
// and freed with it, whether it is delivered or dropped. The queue itself is a back end: a plain one
// serves threads without an event loop (tests, tools); the user interface installs Qt's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

using HWND = intptr_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_USER = 0x0400;

// A receiver gets the message, its parameters and, for a posted text, the text (else null). During
// delivery of a text message LParam points to the text's NUL-terminated bytes.
using TMessageReceiver = std::function<LRESULT(UINT Msg, WPARAM WParam, LPARAM LParam)>;

// Registers a receiver on the calling thread; the handle is never 0 and never reused.
HWND RegisterMessageReceiver(TMessageReceiver Receiver);
// Messages still queued for it are dropped (their texts freed) when they come up.
void UnregisterMessageReceiver(HWND Window);
bool IsWindow(HWND Window);

BOOL PostMessageW(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
// Posts a message that owns Text; the receiver sees it through LParam.
BOOL PostMessageText(HWND Window, UINT Msg, WPARAM WParam, std::string Text);
// 0 with ERROR_ACCESS_DENIED from another thread, 0 with ERROR_INVALID_HANDLE for an unknown window.
LRESULT SendMessageW(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

// Delivers the messages pending for the calling thread's receivers.
void ProcessMessages();

// One queued message. Delivering it, or destroying it undelivered, frees its text.
struct TQueuedMessage {
  HWND Window = 0;
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::unique_ptr<std::string> Text;
};
// Hands the message to its receiver when the receiver still exists and lives on the calling thread;
// false (the message dropped) otherwise.
bool DeliverMessage(TQueuedMessage& Message);

class TMessageBackEnd {
 public:
  virtual ~TMessageBackEnd() = default;
  virtual void Post(std::unique_ptr<TQueuedMessage> Message) = 0;
  virtual void ProcessMessages() = 0;
};
// Installs a back end (not owned; null restores the plain one). Messages the plain queue still holds
// stay there.
void SetMessageBackEnd(TMessageBackEnd* BackEnd);
// Drops every message of the plain queue (freeing their texts).
void ClearPlainMessageQueue();

}  // namespace platform::win32
