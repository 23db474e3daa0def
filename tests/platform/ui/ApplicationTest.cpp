// The application object: the GUI thread and the Qt pool threads its repaints wait for take the same
// short scheduler turns.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Application.h"

namespace {

// The calling thread's turn length as the kernel keeps it (sched_getattr's runtime), or -1.
long long TurnLength() {
  uint32_t Attr[14] = {};
  return syscall(SYS_sched_getattr, 0, Attr, sizeof Attr, 0) == 0 ? (long long)(uint64_t(Attr[7]) << 32 | Attr[6]) : -1;
}

// Qt draws a long run of spans (a scroll bar's lines) on its global pool while the GUI thread waits:
// every thread the pool may use takes the GUI thread's short turns, and none is let go to be started
// again later with the ordinary ones.
TEST(Application, QtPoolThreadsTakeTheGuiThreadsShortTurns) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "another application object is alive";
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  platform::ui::TApplication App(Argc, Argv);
  const long long Gui = TurnLength();
  if (Gui != 500000) GTEST_SKIP() << "the kernel keeps no turn length of a thread's own";
  QThreadPool* Pool = QThreadPool::globalInstance();
  EXPECT_EQ(Pool->expiryTimeout(), -1);
  // As many tasks as the pool has threads, each held until all have started: one on every thread.
  const int Threads = Pool->maxThreadCount();
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::vector<long long> Seen;
  for (int i = 0; i < Threads; ++i)
    Pool->start([&] {
      const long long Mine = TurnLength();
      std::unique_lock Lock(Mutex);
      Seen.push_back(Mine);
      Arrived.notify_all();
      Arrived.wait_for(Lock, std::chrono::seconds(30), [&] { return int(Seen.size()) >= Threads; });
    });
  Pool->waitForDone();
  ASSERT_EQ(int(Seen.size()), Threads);
  for (long long Turn : Seen) EXPECT_EQ(Turn, Gui);
}

}  // namespace
