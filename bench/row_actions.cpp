// What a user does to every page of a long row, in the real window, offscreen: FILE opened as a
// row, then select all, rotate all, copy and paste all (the row doubles), break the row in two at
// its middle, delete all pages, and close the row (opened again first). Prints one JSON object with,
// for each action, the longest gap between ticks of a 5 ms GUI-thread timer from the action until
// the window has been idle a while after it (deferred deletes and repaints included), and what the
// GUI thread spent inside the action's call: milliseconds running and milliseconds waiting for a
// processor. Usage: bench_row_actions FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/MainForm.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/pages/PageActions.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Liner.h"
#include "bench/WindowBench.h"
#include "platform/ui/Application.h"
#include "platform/ui/StandardControls.h"

using bench::ReadSchedStat;
using bench::SecondsSince;
using bench::TClock;
using bench::TGapMeter;
using bench::ThreadCPUMilliseconds;
using bench::TSchedStat;
using bench::WaitFor;

namespace {

// Serves the window for Ms milliseconds.
void Serve(int Ms) {
  const TClock::time_point Start = TClock::now();
  WaitFor([&] { return SecondsSince(Start) * 1000 >= Ms; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_row_actions FILE\n");
    return 2;
  }
  const std::string File = argv[1];
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int Argc = 1;
  platform::ui::TApplication Application(Argc, argv);
  app::InitializeUtils();
  app::RunMode = 0;
  int Result = 0;
  {
    app::TMainFrm Window({File});
    Window.show();
    app::TKQSupport& Support = *Window.Support;
    TGapMeter Gaps;
    Window.StartTimerExecute();
    auto Loaded = [&](size_t Rows) {
      WaitFor([&] {
        const auto All = Support.Rows();
        return All.size() >= Rows && !app::AppBusy && !Support.Loading && All.back()->Strip->Count() > 0;
      });
      Serve(300);
    };
    Loaded(1);
    // The questions are answered yes without a dialog.
    Support.OnDeletePages = [](QObject*, bool, bool& Accept) { Accept = true; };
    Support.OnSplit = [](QObject*, bool& Accept) { Accept = true; };
    Support.OnClose = [](QObject*, bool& Accept) { Accept = true; };
    std::string Out = "{";
    auto Measure = [&](const char* Name, const std::function<void()>& Action) {
      int32_t Pages = 0;
      for (app::TKQLiner* R : Support.Rows()) Pages += R->Strip->Count();
      Gaps.Reset();
      const TSchedStat Before = ReadSchedStat();
      const double CPUBefore = ThreadCPUMilliseconds();
      const TClock::time_point Start = TClock::now();
      try {
        Action();
      } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_row_actions: %s: %s\n", Name, E.what());
        Result = 1;
      }
      const double Wall = SecondsSince(Start) * 1000;
      const TSchedStat After = ReadSchedStat();
      const double Ran = ThreadCPUMilliseconds() - CPUBefore;
      Serve(300);
      char Line[256];
      std::snprintf(Line, sizeof Line,
                    "%s\"%s\":{\"pages\":%d,\"longest_gap_ms\":%lld,\"call_ms\":%.1f,\"call_ran_ms\":%.1f,"
                    "\"call_waited_ms\":%.1f}",
                    Out.size() > 1 ? "," : "", Name, Pages, Gaps.Longest(), Wall, Ran,
                    (After.WaitNs - Before.WaitNs) / 1e6);
      Out += Line;
    };
    auto Row = [&] { return Support.Rows()[0]; };
    Measure("select_all", [&] { app::RunPageCommand(Support, Row(), 0); });
    Measure("rotate_all", [&] { app::RotateSelectedPages(Support, Row(), 90); });
    Measure("copy_all", [&] {
      app::RunPageCommand(Support, Row(), 0);
      app::RunPageCommand(Support, Row(), 3);
    });
    Measure("paste_all", [&] { app::RunPageCommand(Support, Row(), 4); });
    Measure("deselect_all", [&] { app::RunPageCommand(Support, Row(), 1); });
    Measure("break_middle", [&] { app::RunPageCommand(Support, Row(), 6, Row()->Strip->Count() / 2); });
    Measure("delete_all", [&] {
      app::RunPageCommand(Support, Row(), 0);
      app::RunPageCommand(Support, Row(), 5);
    });
    // The broken-off row holds the other half: closed as a row.
    Measure("close_row", [&] {
      bool Accept = true;
      Support.DoLinerButton(Support.Rows().back(), 3, Accept);
    });
    std::printf("%s}\n", Out.c_str());
    for (app::TKQLiner* R : Support.Rows()) R->Modified = false;
  }
  app::FinalizeUtils();
  return Result;
}
