#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/rtl/Processors.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

// The count follows the affinity mask of the thread that asks (as taskset sets it for a process),
// not the machine's processors.
TEST(Processors, CountTheAffinityMaskNotTheMachine) {
  cpu_set_t Mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof Mine, &Mine), 0);
  EXPECT_EQ(UsableProcessors(), unsigned(CPU_COUNT(&Mine)));
  std::vector<int> Allowed;
  for (int Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
    if (CPU_ISSET(Cpu, &Mine)) Allowed.push_back(Cpu);
  for (size_t Want = 1; Want <= std::min<size_t>(2, Allowed.size()); ++Want) {
    unsigned Seen = 0;
    std::thread T([&] {
      cpu_set_t Held;
      CPU_ZERO(&Held);
      for (size_t i = 0; i < Want; ++i) CPU_SET(Allowed[i], &Held);
      if (sched_setaffinity(0, sizeof Held, &Held) == 0) Seen = UsableProcessors();
    });
    T.join();
    EXPECT_EQ(Seen, Want);
  }
}

// The short turns stay with the thread that asked: the threads it starts take the ordinary ones, and
// the nice value the thread had is kept.
TEST(Processors, ShortTurnsStayWithTheThreadThatAsked) {
  struct TSeen {
    bool Taken = false;
    long long Runtime = -1, ChildRuntime = -1;
    int NiceBefore = 0, NiceAfter = 0;
  } Seen;
  auto Runtime = [] {
    uint32_t Attr[14] = {};
    return syscall(SYS_sched_getattr, 0, Attr, sizeof Attr, 0) == 0 ? (long long)(uint64_t(Attr[7]) << 32 | Attr[6])
                                                                    : -1;
  };
  std::thread T([&] {
    errno = 0;
    Seen.NiceBefore = nice(1);
    Seen.Taken = AskForShortTurns();
    Seen.Runtime = Runtime();
    Seen.NiceAfter = nice(0);
    std::thread([&] { Seen.ChildRuntime = Runtime(); }).join();
  });
  T.join();
  if (!Seen.Taken) {
    // A kernel before Linux 6.12 keeps none; a CI machine's kernel is what it is, so this is noted,
    // not failed.
    qmtest::NoteSkippedCheck("system-skipped.txt", "the kernel keeps no turn length of a thread's own");
    GTEST_SKIP() << "the kernel keeps no turn length of a thread's own";
  }
  EXPECT_EQ(Seen.Runtime, 500000);
  EXPECT_EQ(Seen.NiceAfter, Seen.NiceBefore);
  EXPECT_NE(Seen.ChildRuntime, 500000);
  EXPECT_GT(Seen.ChildRuntime, 0);
}

// Workers mark themselves as batch work; the thread that started them keeps its own policy.
TEST(Processors, BatchWorkIsTheCallingThreadsAlone) {
  const int Before = sched_getscheduler(0);
  int Worker = -1;
  std::thread([&] {
    RunAsBatchWork();
    Worker = sched_getscheduler(0);
  }).join();
  EXPECT_EQ(Worker, SCHED_BATCH);
  EXPECT_EQ(sched_getscheduler(0), Before);
}

}  // namespace
}  // namespace platform
