// The page editor in the real window, offscreen: FILE opened as a row, page 1 double-clicked, MARK
// placed as a mark and duplicated to pages 2 to LAST, the row saved as OUT. Prints one JSON object:
// seconds from the double click to the shown page, the duplication's seconds, the save's seconds,
// and the longest gap between ticks of a 5 ms GUI-thread timer during the duplication and the save.
// Usage: bench_page_editor FILE OUT MARK LAST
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
#include "app/workspace/editor/PageEditor.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/save/DocumentSave.h"
#include "bench/WindowBench.h"
#include "platform/ui/Application.h"
#include "platform/ui/StandardControls.h"

using bench::ProcessCPUSeconds;
using bench::SecondsSince;
using bench::TClock;
using bench::TGapMeter;
using bench::WaitFor;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_page_editor FILE OUT MARK LAST\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int Argc = 1;
  platform::ui::TApplication Application(Argc, argv);
  app::InitializeUtils();
  app::RunMode = 1;
  const std::string Mark = argv[3];
  const int32_t Last = std::atoi(argv[4]);
  app::TViewFrm::PictureDialogHook = [&] { return Mark; };
  int Result = 1;
  {
    app::TMainFrm Window({argv[1]});
    Window.show();
    TGapMeter Gaps;
    Window.StartTimerExecute();
    WaitFor([&] {
      const auto Rows = Window.Support->Rows();
      return !Rows.empty() && !app::AppBusy && !Window.Support->Loading && Rows[0]->Strip->Count() > 0;
    });
    app::TKQLiner* Row = Window.Support->Rows()[0];
    double Shown = -1, Range = -1;
    long long RangeGap = 0;
    std::string Failure;
    TClock::time_point Clock = TClock::now();
    platform::ui::TTimer Watch;
    Watch.SetInterval(1);
    Watch.OnTimer = [&](platform::ui::TTimer*) {
      app::TViewFrm* E = app::ActivePageEditor();
      if (!E || !E->isVisible() || Shown >= 0) return;
      Shown = SecondsSince(Clock);
      Watch.SetEnabled(false);
      try {
        E->ActionClick(7);
        E->ActionClick(3, 1);
        std::vector<int32_t> Pages;
        for (int32_t P = 2; P <= std::min(Last, Row->Strip->Count()); ++P) Pages.push_back(P);
        Gaps.Reset();
        const TClock::time_point Start = TClock::now();
        E->RangeBusy = true;
        E->ApplyToPages(Pages);
        E->RangeBusy = false;
        Range = SecondsSince(Start);
        RangeGap = Gaps.Longest();
      } catch (const std::exception& X) {
        Failure = X.what();
      }
      // The mark leaves the edited page: the window closes without its question.
      E->DeleteSelectedObject();
      E->close();
    };
    Watch.SetEnabled(true);
    Clock = TClock::now();
    Window.Support->OnOpenPage(Row->Strip, 0);
    Gaps.Reset();
    Clock = TClock::now();
    bool Saved = false;
    try {
      Saved = Failure.empty() && app::SaveDocument(*Window.Support, Row, argv[2], false);
    } catch (const std::exception& X) {
      Failure = X.what();
    }
    const double Save = SecondsSince(Clock);
    const long long SaveGap = Gaps.Longest();
    if (!Failure.empty()) std::fprintf(stderr, "bench_page_editor: %s\n", Failure.c_str());
    std::printf(
        "{\"pages\":%d,\"shown_s\":%.3f,\"duplicate_s\":%.3f,\"duplicate_longest_gap_ms\":%lld,"
        "\"save_s\":%.3f,\"save_longest_gap_ms\":%lld,\"saved\":%s}\n",
        Row->Strip->Count(), Shown, Range, RangeGap, Save, SaveGap, Saved ? "true" : "false");
    Result = Saved ? 0 : 1;
    Row->Modified = false;
  }
  app::TViewFrm::PictureDialogHook = nullptr;
  app::FinalizeUtils();
  return Result;
}
