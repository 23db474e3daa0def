#include "platform/rtl/Processors.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace platform {

unsigned UsableProcessors() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
    const int Count = CPU_COUNT(&Set);
    if (Count > 0) return unsigned(Count);
  }
  const unsigned All = std::thread::hardware_concurrency();
  return All == 0 ? 1 : All;
}

namespace {

// The kernel's sched_attr (its first version, 56 bytes); the C library has no wrapper to rely on.
struct TSchedAttr {
  uint32_t Size;
  uint32_t Policy;
  uint64_t Flags;
  int32_t Nice;
  uint32_t Priority;
  uint64_t Runtime;
  uint64_t Deadline;
  uint64_t Period;
  uint32_t UtilMin;
  uint32_t UtilMax;
};

constexpr uint64_t kResetOnFork = 1;
// Half a millisecond: the default turn is about 3 ms, and one of the GUI thread's wake-ups (a timer,
// a progress step, a repaint) is shorter than that.
constexpr uint64_t kShortTurnNs = 500000;

bool ReadAttr(TSchedAttr& Attr) {
  Attr = TSchedAttr{};
  return syscall(SYS_sched_getattr, 0, &Attr, sizeof Attr, 0) == 0;
}

}  // namespace

void RunAsBatchWork() {
  sched_param Batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &Batch);
}

bool AskForShortTurns() {
  TSchedAttr Attr;
  if (!ReadAttr(Attr) || Attr.Policy != SCHED_OTHER) return false;
  Attr.Size = sizeof Attr;
  Attr.Flags = kResetOnFork;
  Attr.Runtime = kShortTurnNs;
  if (syscall(SYS_sched_setattr, 0, &Attr, 0) != 0) return false;
  return ReadAttr(Attr) && Attr.Runtime == kShortTurnNs;
}

}  // namespace platform
