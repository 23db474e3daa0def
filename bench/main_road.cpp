// The main road in the real window, offscreen: FILE opened as a row from the command line, then the
// row saved as OUT. Prints one JSON object: seconds from the start of the load to the first
// thumbnail and to the last, the process's CPU seconds over the load, the longest gap between ticks of a 5 ms
// GUI-thread timer during the load and during the save (milliseconds), the save's seconds, its CPU
// seconds and the bytes the process wrote while saving (wchar of /proc/self/io), the peak resident
// set at the end of the load, and the pages. With
// --first, the load is cancelled (as the Cancel button does) once the first thumbnail shows: it prints the
// seconds to the first thumbnail and from the cancel to the end of the load, and saves nothing. Usage:
// bench_main_road FILE OUT | bench_main_road --first FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/MainForm.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/save/DocumentSave.h"
#include "bench/WindowBench.h"
#include "platform/ui/Application.h"
#include "platform/ui/StandardControls.h"

using bench::ProcessBytesWritten;
using bench::ProcessCPUSeconds;
using bench::SecondsSince;
using bench::TClock;
using bench::TGapMeter;
using bench::WaitFor;

int main(int argc, char** argv) {
  const bool FirstOnly = argc == 3 && std::string(argv[1]) == "--first";
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_main_road FILE OUT | bench_main_road --first FILE\n");
    return 2;
  }
  const char* const File = FirstOnly ? argv[2] : argv[1];
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int Argc = 1;
  platform::ui::TApplication Application(Argc, argv);
  app::InitializeUtils();
  app::RunMode = 1;
  int Result = 0;
  {
    app::TMainFrm Window({File});
    Window.show();
    TGapMeter Gaps;
    // The start timer's half second is the window's own wait, not the load's.
    Window.StartTimerExecute();
    TClock::time_point Clock = TClock::now();
    const double CPUStart = ProcessCPUSeconds();
    Gaps.Reset();
    double First = -1;
    // The load runs its own event loop: a timer looks for the first thumbnail from inside it.
    platform::ui::TTimer Watch;
    Watch.SetInterval(1);
    Watch.OnTimer = [&](platform::ui::TTimer*) {
      const auto Rows = Window.Support->Rows();
      if (First < 0 && !Rows.empty() && Rows[0]->Strip->Count() > 0) {
        First = SecondsSince(Clock);
        if (FirstOnly) Window.BtCancelClick();
      }
    };
    Watch.SetEnabled(true);
    if (FirstOnly) {
      WaitFor([&] { return First >= 0 && !app::AppBusy && !Window.Support->Loading; });
      std::printf("{\"first_thumbnail_s\":%.3f,\"cancelled_s\":%.3f}\n", First, SecondsSince(Clock) - First);
    } else {
      WaitFor([&] {
        const auto Rows = Window.Support->Rows();
        return !Rows.empty() && !app::AppBusy && !Window.Support->Loading && Rows[0]->Strip->Count() > 0;
      });
      const double All = SecondsSince(Clock);
      if (std::getenv("QM_GAP_LOG") != nullptr) std::fprintf(stderr, "load done\n");
      const double LoadCPU = ProcessCPUSeconds() - CPUStart;
      const long long LoadPeak = bench::PeakResidentKiB();
      Watch.SetEnabled(false);
      const long long LoadGap = Gaps.Longest();
      app::TKQLiner* Row = Window.Support->Rows()[0];
      Gaps.Reset();
      Clock = TClock::now();
      const double SaveCPUStart = ProcessCPUSeconds();
      const long long SaveBytesStart = ProcessBytesWritten();
      bool Saved = false;
      try {
        Saved = app::SaveDocument(*Window.Support, Row, argv[2], false);
      } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_main_road: %s\n", E.what());
      }
      const double Save = SecondsSince(Clock);
      const double SaveCPU = ProcessCPUSeconds() - SaveCPUStart;
      const long long SaveBytes = ProcessBytesWritten() - SaveBytesStart;
      const long long SaveGap = Gaps.Longest();
      std::printf(
          "{\"pages\":%d,\"first_thumbnail_s\":%.3f,\"all_thumbnails_s\":%.3f,\"load_cpu_s\":%.3f,"
          "\"load_longest_gap_ms\":%lld,\"save_s\":%.3f,\"save_cpu_s\":%.3f,\"save_bytes_written\":%lld,"
          "\"save_longest_gap_ms\":%lld,\"load_peak_rss_kib\":%lld,\"saved\":%s}\n",
          Row->Strip->Count(), First, All, LoadCPU, LoadGap, Save, SaveCPU, SaveBytes, SaveGap, LoadPeak,
          Saved ? "true" : "false");
      Result = Saved ? 0 : 1;
      Row->Modified = false;
    }
  }
  app::FinalizeUtils();
  return Result;
}
