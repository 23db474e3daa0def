// The main road in the real window, offscreen: FILE opened as a row from the command line, then the
// row saved as OUT. Prints one JSON object: seconds from the start of the load to the first
// thumbnail and to the last, the longest gap between ticks of a 5 ms GUI-thread timer during the
// load and during the save (milliseconds), the save's seconds and the pages.
// Usage: bench_main_road FILE OUT
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/core/Utils.h"
#include "app/shell/ui/MainForm.h"
#include "app/workspace/Collection.h"
#include "app/workspace/DocumentSave.h"
#include "app/workspace/Liner.h"
#include "app/workspace/Support.h"
#include "platform/ui/Application.h"

namespace {

// The longest wait between two ticks of a 5 ms timer since the last Reset.
class TGapMeter {
 public:
  TGapMeter() {
    clock_.start();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  void Reset() {
    last_ = clock_.elapsed();
    longest_ = 0;
  }
  qint64 Longest() {
    Tick();
    return longest_;
  }

 private:
  void Tick() {
    const qint64 Now = clock_.elapsed();
    longest_ = std::max(longest_, Now - last_);
    last_ = Now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

// Runs the event loop until Done answers true.
void WaitFor(const std::function<bool()>& Done) {
  while (!Done()) platform::ui::TApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_main_road FILE OUT\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int Argc = 1;
  platform::ui::TApplication Application(Argc, argv);
  app::InitializeUtils();
  app::RunMode = 1;
  int Result = 0;
  {
    app::TMainFrm Window({argv[1]});
    Window.show();
    TGapMeter Gaps;
    QElapsedTimer Clock;
    // The start timer's half second is the window's own wait, not the load's.
    Window.StartTimerExecute();
    Clock.start();
    Gaps.Reset();
    double First = -1;
    // The load runs its own event loop: a timer looks for the first thumbnail from inside it.
    QTimer Watch;
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
      const auto Rows = Window.Support->Rows();
      if (First < 0 && !Rows.empty() && Rows[0]->Strip->Count() > 0) First = Clock.nsecsElapsed() / 1e9;
    });
    Watch.start();
    WaitFor([&] {
      const auto Rows = Window.Support->Rows();
      return !Rows.empty() && !app::AppBusy && !Window.Support->Loading && Rows[0]->Strip->Count() > 0;
    });
    const double All = Clock.nsecsElapsed() / 1e9;
    Watch.stop();
    const qint64 LoadGap = Gaps.Longest();
    app::TKQLiner* Row = Window.Support->Rows()[0];
    Gaps.Reset();
    Clock.restart();
    bool Saved = false;
    try {
      Saved = app::SaveDocument(*Window.Support, Row, argv[2], false);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "bench_main_road: %s\n", E.what());
    }
    const double Save = Clock.nsecsElapsed() / 1e9;
    const qint64 SaveGap = Gaps.Longest();
    std::printf(
        "{\"pages\":%d,\"first_thumbnail_s\":%.3f,\"all_thumbnails_s\":%.3f,\"load_longest_gap_ms\":%lld,"
        "\"save_s\":%.3f,\"save_longest_gap_ms\":%lld,\"saved\":%s}\n",
        Row->Strip->Count(), First, All, static_cast<long long>(LoadGap), Save, static_cast<long long>(SaveGap),
        Saved ? "true" : "false");
    Result = Saved ? 0 : 1;
    Row->Modified = false;
  }
  app::FinalizeUtils();
  return Result;
}
