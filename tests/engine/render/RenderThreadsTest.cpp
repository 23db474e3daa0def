// Independent documents are loaded and rendered at the same time on different threads (the
// application renders thumbnails on workers): each gives exactly the calls it gives alone.
// `make tsan` runs these tests under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/Document.h"
#include "engine/core/PageTree.h"
#include "engine/render/RecordingDevice.h"
#include "engine/render/Renderer.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// The device calls of the first pages of a file, loaded afresh; one line when it does not load.
std::vector<std::string> TraceFirstPages(const std::filesystem::path& file, int pages) {
  TPDFDocument doc;
  try {
    platform::TFileStream in(file.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
    if (doc.LoadFromStream(in, u"") != 0) return {"not loaded"};
  } catch (const std::exception& e) {
    return {std::string("not loaded: ") + e.what()};
  }
  std::vector<std::string> lines;
  const int count = std::min(pages, doc.PageTree->GetPageCount());
  for (int n = 1; n <= count; ++n) {
    TPDFRenderer r;
    r.Page = doc.PageTree->FindPage(n);
    r.PageTree = doc.PageTree.get();
    if (r.Page == nullptr) {
      lines.push_back("no page " + std::to_string(n));
      continue;
    }
    r.Resolution = 72;
    doc.GetOCGViewStates(r.OCGStates);
    r.DeviceFactory = [&lines]() {
      auto device = std::make_unique<TPDFRecordingDevice>();
      device->Target = &lines;
      return std::unique_ptr<TPDFVantrel>(std::move(device));
    };
    r.Render();
    lines.push_back("page " + std::to_string(n) + " " + std::to_string(r.PixelWidth) + "x" +
                    std::to_string(r.PixelHeight) + " " + r.ErrorText);
  }
  return lines;
}

TEST(RenderThreads, TwoDocumentsOnTwoThreadsGiveWhatEachGivesAlone) {
  const std::filesystem::path real = qmtest::CorpusDir() / "pdf" / "real";
  const std::vector<std::filesystem::path> files = {real / "debian-gnu-standards.pdf",
                                                    real / "debian-reference-en.pdf"};
  for (const auto& f : files)
    if (!std::filesystem::exists(f)) QM_SKIP_CORPUS("no " + f.filename().string());
  constexpr int kPages = 3;
  const std::vector<std::string> alone0 = TraceFirstPages(files[0], kPages);
  const std::vector<std::string> alone1 = TraceFirstPages(files[1], kPages);
  ASSERT_GT(alone0.size(), size_t(kPages));
  ASSERT_GT(alone1.size(), size_t(kPages));
  // Two different files, then the same file as two documents: nothing is shared but process-wide
  // caches, which must be safe.
  for (const auto& [first, second] : {std::pair{0, 1}, std::pair{0, 0}}) {
    std::vector<std::string> together[2];
    std::thread a([&, first = first] { together[0] = TraceFirstPages(files[first], kPages); });
    std::thread b([&, second = second] { together[1] = TraceFirstPages(files[second], kPages); });
    a.join();
    b.join();
    EXPECT_EQ(together[0], first == 0 ? alone0 : alone1);
    EXPECT_EQ(together[1], second == 0 ? alone0 : alone1);
  }
}

}  // namespace
}  // namespace engine
