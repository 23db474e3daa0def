#include "platform/rtl/Processors.h"

#include <sched.h>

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

}  // namespace platform
