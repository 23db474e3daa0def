/*
 * Keeps a process-wide table of message receivers, each tied to the thread that registered it, and
 * brings messages to them in two ways. SendMessageW calls the receiver directly, while the posting
 * functions hand a message to the current back end, whose ProcessMessages passes it to
 * DeliverMessage. The plain queue serves as back end while no other is set. Receivers run on a
 * copy of their table entry with no lock held, so they may post, register or unregister.
 */
#include "platform/win32/messages/Messages.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform::win32 {

namespace {

struct TReceiverEntry {
  // Shared so that a receiver can unregister itself while it runs: the caller's copy keeps it
  // alive until it returns.
  std::shared_ptr<TMessageReceiver> Receiver;
  std::thread::id Thread;
};

struct TReceivers {
  std::mutex Lock;
  std::map<HWND, TReceiverEntry> Map;
  // Counts up and is not wound back, so a stale handle does not soon name a new receiver.
  HWND Next = 0x10000;
};

TReceivers& Receivers() {
  static TReceivers R;
  return R;
}

// The plain back end: one queue; each thread takes its own receivers' messages.
class TPlainBackEnd : public TMessageBackEnd {
 public:
  void Post(std::unique_ptr<TQueuedMessage> Message) override {
    std::lock_guard<std::mutex> Guard(lock_);
    queue_.push_back(std::move(Message));
  }
  void ProcessMessages() override {
    for (;;) {
      std::unique_ptr<TQueuedMessage> Next;
      {
        std::lock_guard<std::mutex> Guard(lock_);
        for (auto It = queue_.begin(); It != queue_.end(); ++It) {
          const HWND W = (*It)->Window;
          bool Mine = false, Gone = true;
          {
            TReceivers& R = Receivers();
            // The table's lock is taken inside the queue's. Nothing here takes them the other way
            // round, which would risk a deadlock.
            std::lock_guard<std::mutex> G(R.Lock);
            auto Found = R.Map.find(W);
            if (Found != R.Map.end()) {
              Gone = false;
              Mine = Found->second.Thread == std::this_thread::get_id();
            }
          }
          // Messages for other threads stay in place and in order. Those whose receiver is gone
          // are taken by whichever thread comes first, or they would stay for good.
          if (Mine || Gone) {
            Next = std::move(*It);
            queue_.erase(It);
            break;
          }
        }
      }
      if (!Next) return;
      // Called with both locks released, because the receiver may post again; such a message is
      // handled before this loop ends.
      DeliverMessage(*Next);  // a message of a vanished receiver is dropped here
    }
  }
  void Clear() {
    // Declared before the guard and so destroyed after it: the messages are freed once the lock is
    // released.
    std::deque<std::unique_ptr<TQueuedMessage>> Dropped;
    std::lock_guard<std::mutex> Guard(lock_);
    Dropped.swap(queue_);
  }

 private:
  std::mutex lock_;
  std::deque<std::unique_ptr<TQueuedMessage>> queue_;
};

TPlainBackEnd& Plain() {
  static TPlainBackEnd P;
  return P;
}

std::atomic<TMessageBackEnd*> gBackEnd{nullptr};

TMessageBackEnd& BackEnd() {
  TMessageBackEnd* B = gBackEnd.load();
  return B ? *B : Plain();
}

bool Lookup(HWND Window, TReceiverEntry& Entry) {
  TReceivers& R = Receivers();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Map.find(Window);
  if (It == R.Map.end()) return false;
  Entry = It->second;
  return true;
}

BOOL Post(std::unique_ptr<TQueuedMessage> Message) {
  TReceiverEntry Entry;
  // An early answer for the caller only; the receiver may vanish before delivery, so
  // DeliverMessage looks again.
  if (!Lookup(Message->Window, Entry)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  BackEnd().Post(std::move(Message));
  return 1;
}

}  // namespace

HWND RegisterMessageReceiver(TMessageReceiver Receiver) {
  TReceivers& R = Receivers();
  std::lock_guard<std::mutex> Guard(R.Lock);
  const HWND H = R.Next++;
  R.Map[H] = {std::make_shared<TMessageReceiver>(std::move(Receiver)), std::this_thread::get_id()};
  return H;
}

void UnregisterMessageReceiver(HWND Window) {
  std::shared_ptr<TMessageReceiver> Dropped;  // released outside the lock
  TReceivers& R = Receivers();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Map.find(Window);
  if (It == R.Map.end()) return;
  Dropped = std::move(It->second.Receiver);
  R.Map.erase(It);
}

bool IsWindow(HWND Window) {
  TReceiverEntry Entry;
  return Lookup(Window, Entry);
}

BOOL PostMessageW(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto M = std::make_unique<TQueuedMessage>();
  M->Window = Window;
  M->Msg = Msg;
  M->WParam = WParam;
  M->LParam = LParam;
  return Post(std::move(M));
}

BOOL PostMessageText(HWND Window, UINT Msg, WPARAM WParam, std::string Text) {
  auto M = std::make_unique<TQueuedMessage>();
  M->Window = Window;
  M->Msg = Msg;
  M->WParam = WParam;
  // The message owns the text, so the caller's string need not outlive the call.
  M->Text = std::make_unique<std::string>(std::move(Text));
  return Post(std::move(M));
}

LRESULT SendMessageW(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TReceiverEntry Entry;
  if (!Lookup(Window, Entry)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // No waiting across threads: a receiver of another thread has to be reached by posting.
  if (Entry.Thread != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return (*Entry.Receiver)(Msg, WParam, LParam);
}

bool DeliverMessage(TQueuedMessage& Message) {
  TReceiverEntry Entry;
  if (!Lookup(Message.Window, Entry) || Entry.Thread != std::this_thread::get_id()) {
    Message.Text.reset();
    return false;
  }
  // The text goes as a pointer valid only during the call; it is freed right after, so a receiver
  // copies what it keeps.
  const LPARAM L = Message.Text ? reinterpret_cast<LPARAM>(Message.Text->c_str()) : Message.LParam;
  (*Entry.Receiver)(Message.Msg, Message.WParam, L);
  Message.Text.reset();
  return true;
}

void ProcessMessages() { BackEnd().ProcessMessages(); }

void SetMessageBackEnd(TMessageBackEnd* B) { gBackEnd.store(B); }

void ClearPlainMessageQueue() { Plain().Clear(); }

}  // namespace platform::win32
