// What the window benches measure alike: wall and CPU seconds, the longest wait of the GUI thread, and
// serving the window until a condition holds.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/StandardControls.h"

namespace bench {

using TClock = std::chrono::steady_clock;

inline double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// User and system CPU seconds of every thread of the process so far.
inline double ProcessCPUSeconds() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// Bytes the process has handed to write calls so far (wchar of /proc/self/io); -1 when unknown.
inline long long ProcessBytesWritten() {
  std::FILE* F = std::fopen("/proc/self/io", "re");
  if (F == nullptr) return -1;
  long long Bytes = -1;
  char Line[128];
  while (std::fgets(Line, sizeof Line, F) != nullptr)
    if (std::sscanf(Line, "wchar: %lld", &Bytes) == 1) break;
  std::fclose(F);
  return Bytes;
}

// The longest wait between two ticks of a 5 ms timer since the last Reset.
class TGapMeter {
 public:
  TGapMeter() {
    timer_.SetInterval(5);
    timer_.OnTimer = [this](platform::ui::TTimer*) { Tick(); };
    timer_.SetEnabled(true);
  }
  void Reset() {
    last_ = TClock::now();
    longest_ = 0;
  }
  long long Longest() {
    Tick();
    return longest_;
  }

 private:
  void Tick() {
    const TClock::time_point Now = TClock::now();
    longest_ =
        std::max<long long>(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(Now - last_).count());
    last_ = Now;
  }
  platform::ui::TTimer timer_;
  TClock::time_point last_ = TClock::now();
  long long longest_ = 0;
};

// Serves the window until Done answers true.
inline void WaitFor(const std::function<bool()>& Done) {
  while (!Done()) {
    platform::ui::TApplication::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace bench
