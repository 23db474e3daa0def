#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/rtl/Processors.h"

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

}  // namespace
}  // namespace platform
