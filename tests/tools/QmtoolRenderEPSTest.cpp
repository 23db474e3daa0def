// qmtool render OUT.eps: the page as EPS, rendered by Ghostscript (-dSAFER -dEPSCrop at 100 dpi)
// and compared with pdftoppm's rendering of the page by the fidelity metric. Our share of passing
// pages must be at least that of pdftocairo's EPS of the same pages through the same Ghostscript
// in the same run (pdftocairo bounds its EPS by what the page draws: its picture is put back in
// its place on the page before it is compared). Pages: corpus pages with text, images, masks and Separation colours
// (the long manuals sampled, a few pages each; QM_FULL_CORPUS takes more); rotated pages are left out, EPS keeping the
// page in its own user space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Ghostscript's picture of an EPS file; no image when it fails.
std::optional<qmtest::RgbImage> Ghostscript(const fs::path& Eps) {
  const qmtest::RunResult r =
      qmtest::RunCached({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r100", "-dTextAlphaBits=4",
                         "-dGraphicsAlphaBits=4", "-sDEVICE=ppmraw", "-sOutputFile=-", Eps.string()},
                        120);
  if (r.exitCode != 0) return std::nullopt;
  return qmtest::ReadPnm(r.out);
}

// pdftocairo's EPS is bounded by what the page draws, not by the page: its picture goes back to its
// place on a white page of the reference's size (the box's corner from the page's crop box, X1 and Y2).
qmtest::RgbImage OnPage(const qmtest::RgbImage& Drawn, const std::string& Eps, double X1, double Y2,
                        const qmtest::RgbImage& Reference) {
  qmtest::RgbImage page(Reference.width, Reference.height);
  double left = 0, bottom = 0, right = 0, top = 0;
  const size_t at = Eps.find("%%BoundingBox:");
  if (at == std::string::npos ||
      std::sscanf(Eps.c_str() + at + 14, "%lf %lf %lf %lf", &left, &bottom, &right, &top) != 4)
    return page;
  const int dx = int(std::lround((left - X1) * 100 / 72)), dy = int(std::lround((Y2 - top) * 100 / 72));
  for (int y = 0; y < Drawn.height; ++y)
    for (int x = 0; x < Drawn.width; ++x) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
      const uint8_t* c = Drawn.At(x, y);
      page.Set(px, py, c[0], c[1], c[2]);
    }
  return page;
}

int RotationOf(const std::string& File, int Page) {
  const std::string n = std::to_string(Page);
  const qmtest::RunResult info = qmtest::RunCached({"pdfinfo", "-f", n, "-l", n, File}, 60);
  const size_t at = info.out.find("rot:");
  return at == std::string::npos ? 0 : std::atoi(info.out.c_str() + at + 4);
}

TEST(QmtoolRenderEPS, GhostscriptShowsThePageAtLeastAsOftenAsPdftocairosEPS) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("the corpus is absent");
  for (const char* tool : {"gs", "pdftocairo", "pdftoppm", "pdfinfo"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  struct TPage {
    std::string File;
    int Page;
  };
  std::vector<TPage> pages;
  const int perManual = qmtest::FullCorpusRun() ? 8 : 2;
  for (const auto& f : qmtest::CorpusFiles("pdf/real", ".pdf")) {
    const qmtest::RunResult info = qmtest::RunCached({"pdfinfo", f.string()}, 60);
    const size_t at = info.out.find("Pages:");
    const int count = at == std::string::npos ? 0 : std::atoi(info.out.c_str() + at + 6);
    for (int p : qmtest::SamplePages(count, perManual)) pages.push_back({f.string(), p});
  }
  for (const auto& f : qmtest::SampleFiles(qmtest::CorpusFiles("pdf/images", ".pdf"), 24))
    pages.push_back({f.string(), 1});
  for (const char* f : {"pdf/images/pdfjs-issue925.pdf", "pdf/images/pikepdf-rle.pdf",
                        "pdf/transparency/pdfium-matte.pdf", "pdf/basic/pdfjs-tracemonkey.pdf",
                        "pdf/fonts/pdfjs-simpletype3font.pdf", "pdf/forms-annots/pdfium-annotation_stamp_with_ap.pdf"})
    if (fs::exists(qmtest::Corpus(f))) pages.push_back({qmtest::Corpus(f), 1});

  qmtest::TempDir dir;
  int compared = 0, ours = 0, peer = 0;
  std::string report;
  for (size_t i = 0; i < pages.size(); ++i) {
    const TPage& p = pages[i];
    if (RotationOf(p.File, p.Page) % 360 != 0) continue;
    const qmtest::Rendering reference = qmtest::RenderWithPdftoppm(p.File, p.Page);
    if (!reference.image) continue;  // no reference
    const std::string n = std::to_string(p.Page);
    const fs::path peerDir = dir / ("cairo" + std::to_string(i));
    fs::create_directories(peerDir);
    const fs::path peerEps = peerDir / "page.eps";
    const qmtest::RunResult cairo =
        qmtest::RunCachedInto({"pdftocairo", "-eps", "-f", n, "-l", n, p.File, peerEps.string()}, peerDir, 120);
    const fs::path ourEps = dir / ("ours" + std::to_string(i) + ".eps");
    const qmtest::RunResult our = qmtest::Qm({"render", p.File, n, "100", ourEps.string()});
    ASSERT_EQ(our.exitCode, 0) << p.File << " page " << n << ": " << our.err;
    const std::optional<qmtest::RgbImage> ourImage = Ghostscript(ourEps);
    ASSERT_TRUE(ourImage.has_value()) << "Ghostscript cannot read our EPS of " << p.File << " page " << n;
    // The same library drew the page for the reference: pdftocairo must write it.
    std::optional<qmtest::RgbImage> peerImage =
        qmtest::OracleAnswered("pdftocairo", cairo) ? Ghostscript(peerEps) : std::optional<qmtest::RgbImage>();
    if (peerImage) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      const qmtest::RunResult box = qmtest::RunCached({"pdfinfo", "-f", n, "-l", n, "-box", p.File}, 60);
      const size_t crop = box.out.find("CropBox:");
      if (crop != std::string::npos) std::sscanf(box.out.c_str() + crop + 8, "%lf %lf %lf %lf", &x1, &y1, &x2, &y2);
      peerImage = OnPage(*peerImage, qmtest::ReadFile(peerEps), x1, y2, *reference.image);
    }
    ++compared;
    const qmtest::FidelityResult ourResult = qmtest::CompareRenderings(*ourImage, *reference.image);
    const bool ourPass = ourResult.passes;
    if (!ourPass) std::printf("  not passing: %s page %s (%.3f)\n", p.File.c_str(), n.c_str(), ourResult.share);
    const bool peerPass = peerImage && qmtest::CompareRenderings(*peerImage, *reference.image).passes;
    ours += ourPass;
    peer += peerPass;
    if (peerPass && !ourPass) report += "\n  " + p.File + " page " + n;
  }
  ASSERT_GT(compared, 20);
  std::printf("EPS pages passing through gs: ours %d, pdftocairo -eps %d of %d (ratio %.3f)\n", ours, peer, compared,
              peer > 0 ? double(ours) / peer : 0.0);
  EXPECT_GE(ours, peer) << "pages pdftocairo's EPS passes and ours does not:" << report;
}

}  // namespace
