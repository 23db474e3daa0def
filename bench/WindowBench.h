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

// CPU milliseconds of the calling thread so far.
inline double ThreadCPUMilliseconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
}

// How the calling thread spent its time so far, from /proc/thread-self/schedstat: nanoseconds on a
// processor (as of its last switch: the turn it is in is not counted yet), nanoseconds runnable but
// waiting for one, and the turns it had. Zeros when unknown.
struct TSchedStat {
  double RunNs = 0, WaitNs = 0;
  long long Turns = 0;
};

inline TSchedStat ReadSchedStat() {
  TSchedStat S;
  std::FILE* F = std::fopen("/proc/thread-self/schedstat", "re");
  if (F == nullptr) return S;
  unsigned long long Run = 0, Wait = 0, Turns = 0;
  if (std::fscanf(F, "%llu %llu %llu", &Run, &Wait, &Turns) == 3) S = {double(Run), double(Wait), (long long)Turns};
  std::fclose(F);
  return S;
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
    const long long Gap = std::chrono::duration_cast<std::chrono::milliseconds>(Now - last_).count();
    longest_ = std::max<long long>(longest_, Gap);
    // With QM_GAP_LOG set, each gap over 30 ms goes to the error output with when it ended and how
    // the GUI thread spent it: running (its CPU clock), runnable but waiting for a processor (the
    // kernel's schedstat), or neither: asleep or blocked, on a lock or on threads it waits for. Only
    // running time is work of ours on the GUI thread.
    last_ = Now;
    // The thread's clocks are read only for the log: a file opened every 5 ms costs the very
    // thread it measures.
    if (!log_) return;
    const TSchedStat Stat = ReadSchedStat();
    const double CPU = ThreadCPUMilliseconds();
    if (Gap > 30) {
      const double Ran = CPU - lastCPU_, Waited = (Stat.WaitNs - lastStat_.WaitNs) / 1e6;
      std::fprintf(stderr,
                   "gap %lld ms ending at %.3f s (monotonic %.6f), GUI thread ran %.1f ms, waited for a CPU %.1f ms, "
                   "neither %.1f ms\n",
                   Gap, std::chrono::duration<double>(Now - start_).count(),
                   std::chrono::duration<double>(Now.time_since_epoch()).count(), Ran, Waited,
                   std::max(0.0, double(Gap) - Ran - Waited));
    }
    lastStat_ = Stat;
    lastCPU_ = CPU;
  }
  const bool log_ = std::getenv("QM_GAP_LOG") != nullptr;
  TSchedStat lastStat_ = log_ ? ReadSchedStat() : TSchedStat();
  double lastCPU_ = log_ ? ThreadCPUMilliseconds() : 0;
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
