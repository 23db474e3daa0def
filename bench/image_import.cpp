// Image files made pages in the real window, offscreen, as the Images tool does once its dialog has
// answered: the files added to a new row up to the last thumbnail. Usage:
//   bench_image_import --sort LIST FILE...   writes to LIST the files that become pages, one a line
//                                            (each tried alone, untimed)
//   bench_image_import LIST                  adds LIST's files to one row; prints one JSON object:
//                                            pages, seconds to the last thumbnail, the process's CPU
//                                            seconds over it and the longest gap between ticks of a
//                                            5 ms GUI-thread timer (milliseconds)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/MainForm.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Liner.h"
#include "bench/WindowBench.h"
#include "platform/ui/Application.h"

using bench::ProcessCPUSeconds;
using bench::SecondsSince;
using bench::TClock;
using bench::TGapMeter;

int main(int argc, char** argv) {
  const bool Sort = argc >= 3 && std::strcmp(argv[1], "--sort") == 0;
  if (!Sort && argc != 2) {
    std::fprintf(stderr, "usage: bench_image_import --sort LIST FILE... | bench_image_import LIST\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int Argc = 1;
  platform::ui::TApplication Application(Argc, argv);
  app::InitializeUtils();
  app::RunMode = 1;
  int Result = 0;
  {
    app::TMainFrm Window({});
    Window.show();
    Window.StartTimerExecute();
    app::TKQLiner* Row = Window.Support->Comp->AddDocument(-1, "", 0);
    Row->LoadDocument();
    Window.Support->SetCurrentLiner(Row);
    if (Sort) {
      std::ofstream List(argv[2]);
      for (int i = 3; i < argc; ++i) {
        try {
          Window.Support->Comp->AddImages(Row, {argv[i]});
          List << argv[i] << "\n";
        } catch (const std::exception&) {
        }
      }
    } else {
      std::vector<std::string> Files;
      std::ifstream List(argv[1]);
      for (std::string Line; std::getline(List, Line);)
        if (!Line.empty()) Files.push_back(Line);
      TGapMeter Gaps;
      Gaps.Reset();
      const TClock::time_point Clock = TClock::now();
      const double CPUStart = ProcessCPUSeconds();
      try {
        Window.Support->Comp->AddImages(Row, Files);
      } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_image_import: %s\n", E.what());
        Result = 1;
      }
      const double All = SecondsSince(Clock);
      const double CPU = ProcessCPUSeconds() - CPUStart;
      std::printf("{\"files\":%zu,\"pages\":%d,\"all_thumbnails_s\":%.3f,\"cpu_s\":%.3f,\"longest_gap_ms\":%lld}\n",
                  Files.size(), Row->Strip->Count(), All, CPU, Gaps.Longest());
    }
    Row->Modified = false;
  }
  app::FinalizeUtils();
  return Result;
}
