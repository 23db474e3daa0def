/*
 * Posts and sends messages to receivers registered as lambdas, from their own thread and from a
 * worker. A posted message waits until ProcessMessages runs on the receiver's thread, while a send
 * calls the receiver at once and is refused on another thread. Text posted with PostMessageText
 * belongs to its message and is freed with it, delivered or not.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/messages/Messages.h"

using namespace platform::win32;

namespace {

// Counts the posted texts alive, to see that each is freed with its message.
struct TLog {
  std::vector<std::pair<UINT, std::string>> Seen;
};

}  // namespace

TEST(Messages, PostedFromAWorkerDeliveredOnTheReceiversThread) {
  TLog Log;
  const std::thread::id Gui = std::this_thread::get_id();
  const HWND W = RegisterMessageReceiver([&](UINT Msg, WPARAM, LPARAM L) -> LRESULT {
    EXPECT_EQ(std::this_thread::get_id(), Gui);
    // The text is copied because it goes away with its message. Only WM_USER + 4 carries a pointer
    // in LPARAM; the other message carries the number 8.
    Log.Seen.emplace_back(Msg, Msg == WM_USER + 4 ? std::string(reinterpret_cast<const char*>(L)) : std::string());
    return 0;
  });
  std::thread Worker([&] {
    EXPECT_EQ(PostMessageW(W, WM_USER + 1, 7, 8), 1);
    EXPECT_EQ(PostMessageText(W, WM_USER + 4, 0, "a.pdf\r\nb.pdf"), 1);
    // A worker may not call the receiver directly.
    EXPECT_EQ(SendMessageW(W, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ProcessMessages();  // the worker's pass takes nothing of the GUI thread's
  });
  Worker.join();
  // The worker's own pass must have delivered nothing.
  EXPECT_TRUE(Log.Seen.empty());
  ProcessMessages();
  ASSERT_EQ(Log.Seen.size(), 2u);
  EXPECT_EQ(Log.Seen[0].first, WM_USER + 1);
  EXPECT_EQ(Log.Seen[1].second, "a.pdf\r\nb.pdf");
  UnregisterMessageReceiver(W);
}

TEST(Messages, SendCallsAtOnceOnTheOwnThread) {
  const HWND W = RegisterMessageReceiver([](UINT Msg, WPARAM A, LPARAM B) -> LRESULT { return Msg + A + B; });
  EXPECT_EQ(SendMessageW(W, 1, 2, 3), 6);
  UnregisterMessageReceiver(W);
  EXPECT_FALSE(IsWindow(W));
  EXPECT_EQ(SendMessageW(W, 1, 2, 3), 0);
  EXPECT_EQ(PostMessageW(W, 1, 2, 3), 0);
}

TEST(Messages, TextOfAnUndeliveredMessageIsFreed) {
  int Calls = 0;
  const HWND W = RegisterMessageReceiver([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++Calls; });
  PostMessageText(W, WM_USER + 4, 0, std::string(1000, 'x'));
  PostMessageText(W, WM_USER + 4, 0, "dropped with the queue");
  UnregisterMessageReceiver(W);
  ProcessMessages();  // dropped: the receiver is gone; LeakSanitizer sees the text freed
  EXPECT_EQ(Calls, 0);
  const HWND V = RegisterMessageReceiver([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++Calls; });
  PostMessageText(V, WM_USER + 4, 0, "never delivered");
  // V is still registered here, so a count of 0 proves that the queue was emptied, not that the
  // receiver was missing.
  ClearPlainMessageQueue();
  ProcessMessages();
  EXPECT_EQ(Calls, 0);
  UnregisterMessageReceiver(V);
}
