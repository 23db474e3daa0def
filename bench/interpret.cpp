// Content interpretation of every page of one file onto a device that draws nothing: the page set-up
// and the interpreter alone (load included, as a command-line peer pays for it too).
// Usage: bench_interpret FILE. Prints the seconds taken and the pages and operators seen.
#include <chrono>
#include <cstdio>

#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "platform/rtl/Classes.h"

using namespace engine;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_interpret FILE\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  TPDFDocument doc;
  {
    platform::TFileStream in(argv[1], platform::fmOpenRead | platform::fmShareDenyWrite);
    if (doc.LoadFromStream(in, u"") != 0) {
      std::fprintf(stderr, "bench_interpret: cannot load %s\n", argv[1]);
      return 1;
    }
  }
  TVPLOCGStateList states;
  doc.GetOCGViewStates(states);
  const int32_t count = doc.PageTree->GetPageCount();
  int64_t operators = 0;
  for (int32_t n = 1; n <= count; ++n) {
    TPDFRenderer r;
    r.Page = doc.PageTree->FindPage(n);
    r.PageTree = doc.PageTree.get();
    r.Resolution = 72;
    r.OCGStates = states;
    // Interpretation alone: a device that draws nothing.
    r.DeviceFactory = [] { return engine::TPDFVantrel::Create(); };
    r.Render();
    for (int64_t c : r.OperatorCounts) operators += c;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f %d pages %lld operators\n", seconds, count, static_cast<long long>(operators));
  return 0;
}
