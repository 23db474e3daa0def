// Renders the pages of a document (all, or FIRST to LAST) in one process through the page tree at a
// resolution (300 dpi by default) into a 24-bit bitmap, and prints the whole time and the time per page:
//   bench_render FILE [DPI [FIRST LAST]]  ->  "SECONDS PAGES pages PER_PAGE s/page"
// The bitmap is not encoded: this is the in-process rendering time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/memory/HugePages.h"

using namespace engine;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_render FILE [DPI [FIRST LAST]]\n");
    return 2;
  }
  // The process keeps its memory as qmtool's does: one job, then the end.
  platform::KeepProcessMemory();
  const double dpi = argc > 2 ? std::atof(argv[2]) : 300;
  TPDFDocument doc;
  // Opened by name, as qmtool and the program open a file: read where the pages need it.
  if (doc.LoadFromFile(argv[1], u"") != 0) {
    std::fprintf(stderr, "bench_render: cannot load %s\n", argv[1]);
    return 1;
  }
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  std::vector<TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  int32_t first = 1, last = doc.PageTree->GetPageCount();
  if (argc > 4) {
    first = std::max(first, std::atoi(argv[3]));
    last = std::min(last, std::atoi(argv[4]));
  }
  const int32_t count = std::max(0, last - first + 1);
  const auto t0 = std::chrono::steady_clock::now();
  for (int32_t n = first; n <= last; ++n) doc.PageTree->RenderPage(n, 0, states, 2, settings, dpi);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f %d pages %.4f s/page\n", seconds, count, count > 0 ? seconds / count : 0.0);
  return 0;
}
