// Real files: the pages of the corpus measured like poppler measures it (pdfinfo's crop box and
// rotation), and the first pages of each file interpreted without a crash or a report. Every page of
// a file of up to kSampledPages pages is measured; of a longer one (the manuals of a thousand pages)
// a fixed sample of that many, every page with QM_FULL_CORPUS=1.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

struct PopplerPage {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int rot = 0;
};

// pdfinfo's crop box and rotation of every page; empty when pdfinfo gives no answer.
std::map<int, PopplerPage> PopplerPages(const std::string& file, int count) {
  std::map<int, PopplerPage> pages;
  const qmtest::RunResult r = qmtest::RunCached({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(count), file}, 120);
  if (r.exitCode != 0) return pages;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0;
    char what[32] = {0};
    if (std::sscanf(line.c_str(), "Page %d %31s", &n, what) != 2) continue;
    const std::string w = what;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream values(line.substr(colon + 1));
    if (w == "CropBox:") {
      PopplerPage& p = pages[n];
      values >> p.x1 >> p.y1 >> p.x2 >> p.y2;
    } else if (w == "rot:") {
      values >> pages[n].rot;
    }
  }
  return pages;
}

constexpr int kSampledPages = 40;

int PopplerPixels(double points, double dpi) { return static_cast<int>(std::ceil(points * dpi / 72 - 1e-9)); }

struct Tally {
  int measured = 0, interpreted = 0, lowered = 0;
  std::string mismatches;
};

// Measures the sampled pages of one file and interprets its first pages.
Tally MeasureFile(const std::filesystem::path& path) {
  Tally t;
  engine::TPDFDocument doc;
  try {
    platform::TFileStream in(path.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
    if (doc.LoadFromStream(in, u"") != 0) return t;
  } catch (const std::exception&) {
    return t;
  }
  const int count = doc.PageTree->GetPageCount();
  if (count <= 0) return t;
  const auto poppler = PopplerPages(path.string(), count);
  TVPLOCGStateList states;
  doc.GetOCGViewStates(states);
  for (const int n : qmtest::SamplePages(count, kSampledPages)) {
    TPDFDictionary* page = doc.PageTree->FindPage(n);
    if (page == nullptr) continue;
    for (double dpi : {72.0, 300.0}) {
      if (dpi == 300.0 && n > 1) break;
      TPDFRenderer r;
      r.Page = page;
      r.PageTree = doc.PageTree.get();
      r.Resolution = dpi;
      r.OCGStates = states;
      // Measuring only: the content is interpreted below for the first pages.
      r.Settings.FormFieldsOnly = n > 3 || dpi != 72.0;
      // Measured pages need no pixels: a device that draws nothing spares the bitmap.
      if (r.Settings.FormFieldsOnly) r.DeviceFactory = [] { return TPDFVantrel::Create(); };
      r.Render();
      if (!r.Settings.FormFieldsOnly) {
        ++t.interpreted;
        // An image the decoder cannot give is reported, the rest of the page drawn: a damaged JPEG.
        const std::string name = path.filename().string();
        const bool imageKnownToFail = r.ErrorText.rfind("Error rendering image", 0) == 0 && name == "qpdf-bad-jpeg.pdf";
        if (!imageKnownToFail) {
          EXPECT_EQ(r.ErrorText, "") << name << " page " << n << ": " << r.ImageFailure;
        }
      }
      auto it = poppler.find(n);
      if (it == poppler.end()) continue;
      const PopplerPage& p = it->second;
      // No box from pdfinfo (pages it cannot find): no reference.
      if (p.x2 - p.x1 <= 0 || p.y2 - p.y1 <= 0) continue;
      // Pages beyond the pixel bound are rendered at a lower resolution on purpose.
      if (r.Resolution < dpi) {
        ++t.lowered;
        continue;
      }
      int w = PopplerPixels(p.x2 - p.x1, dpi), h = PopplerPixels(p.y2 - p.y1, dpi);
      if (p.rot % 180 != 0) std::swap(w, h);
      ++t.measured;
      if (std::abs(w - r.PixelWidth) > 1 || std::abs(h - r.PixelHeight) > 1)
        t.mismatches += path.filename().string() + " page " + std::to_string(n) + " at " + std::to_string(int(dpi)) +
                        " dpi: " + std::to_string(r.PixelWidth) + "x" + std::to_string(r.PixelHeight) + ", poppler " +
                        std::to_string(w) + "x" + std::to_string(h) + "\n";
    }
  }
  return t;
}

TEST(RendererCorpusTest, SizesMatchPopplerAndFirstPagesInterpret) {
  if (!qmtest::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo not installed";
  const auto files = qmtest::CorpusFiles("pdf", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus PDFs");
  int measured = 0, interpreted = 0, lowered = 0;
  std::string mismatches;
  std::mutex lock;
  // Each file is its own document: three at a time, the longest run of the whole suite otherwise.
  qmtest::ForEachInParallel(
      files.size(),
      [&](size_t index) {
        const Tally t = MeasureFile(files[index]);
        std::lock_guard<std::mutex> hold(lock);
        measured += t.measured;
        interpreted += t.interpreted;
        lowered += t.lowered;
        mismatches += t.mismatches;
      },
      3);
  std::printf("pages measured: %d, interpreted: %d, at a lowered resolution: %d\n", measured, interpreted, lowered);
  EXPECT_GT(measured, 0);
  EXPECT_EQ(mismatches, "");
}

}  // namespace
}  // namespace engine
