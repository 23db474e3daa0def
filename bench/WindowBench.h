// What the window benches measure alike: wall and CPU seconds, the longest wait of the GUI thread, and
// serving the window until a condition holds.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The number a line of a /proc/self file gives by Format ("wchar: %lld"); -1 when unknown.
inline long long ProcSelfNumber(const char* File, const char* Format) {
  std::FILE* F = std::fopen(File, "re");
  if (F == nullptr) return -1;
  long long Number = -1;
  char Line[128];
  while (std::fgets(Line, sizeof Line, F) != nullptr)
    if (std::sscanf(Line, Format, &Number) == 1) break;
  std::fclose(F);
  return Number;
}

// Bytes the process has handed to write calls so far (wchar of /proc/self/io); -1 when unknown.
inline long long ProcessBytesWritten() { return ProcSelfNumber("/proc/self/io", "wchar: %lld"); }

// The process's peak resident set so far (VmHWM of /proc/self/status), in KiB; -1 when unknown.
inline long long PeakResidentKiB() { return ProcSelfNumber("/proc/self/status", "VmHWM: %lld"); }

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
    const long long Gap = std::chrono::duration_cast<std::chrono::milliseconds>(Now - last_).count();
    longest_ = std::max<long long>(longest_, Gap);
    // With QM_GAP_LOG set, each gap over 30 ms goes to the error output with when it ended and the
    // CPU time the GUI thread had in it: little of it, and the thread was waiting, not working.
    const double CPU = ThreadCPUMilliseconds();
    if (log_ && Gap > 30)
      std::fprintf(stderr, "gap %lld ms ending at %.3f s, GUI thread CPU %.1f ms\n", Gap,
                   std::chrono::duration<double>(Now - start_).count(), CPU - lastCPU_);
    last_ = Now;
    lastCPU_ = CPU;
  }
  static double ThreadCPUMilliseconds() {
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
  }
  double lastCPU_ = ThreadCPUMilliseconds();
  const bool log_ = std::getenv("QM_GAP_LOG") != nullptr;
  const TClock::time_point start_ = TClock::now();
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
