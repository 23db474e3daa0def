// qmtool render OUT.html: the HTML5 canvas page shown by headless Chromium, against pdftoppm by the
// fidelity metric. Pages built here of filled shapes and of glyphs must pass; corpus pages are only
// reported (the canvas page writes no clips, line widths or images).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The body's default margin in CSS pixels: the canvas starts there.
constexpr int kMargin = 8;

// Chromium's picture of the page's canvas (W x H pixels), or none when it cannot show it.
std::optional<qmtest::RgbImage> Screenshot(const fs::path& Html, const fs::path& Scratch, int W, int H) {
  const fs::path png = Scratch / (Html.stem().string() + ".png");
  // The window is the canvas plus the margin on both sides, so a 200 x 100 canvas asks for 216 x
  // 116 and nothing is cut off. A scale factor of 1 keeps one CSS pixel to one picture pixel,
  // which the crop below counts on.
  const qmtest::RunResult shot = qmtest::Run(
      {"chromium-headless-shell", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
       "--window-size=" + std::to_string(W + 2 * kMargin) + "," + std::to_string(H + 2 * kMargin),
       "--screenshot=" + png.string(), "file://" + Html.string()},
      120);
  // An exit code of 0 is not enough: without the file there is nothing to crop.
  if (shot.exitCode != 0 || !fs::exists(png)) return std::nullopt;
  // Cuts the margin off again: 200 x 100 gives the crop 200x100+8+8. The repage drops the offset
  // the crop would otherwise keep, and the PPM comes back on standard output.
  const qmtest::RunResult ppm = qmtest::Run(
      {"convert", png.string(), "-crop",
       std::to_string(W) + "x" + std::to_string(H) + "+" + std::to_string(kMargin) + "+" + std::to_string(kMargin),
       "+repage", "ppm:-"},
      60);
  if (ppm.exitCode != 0) return std::nullopt;
  return qmtest::ReadPnm(ppm.out);
}

// Without Reference, Ours is empty too, as it is never tried. Reference alone means that qmtool or
// the screenshot failed.
struct TShown {
  std::optional<qmtest::RgbImage> Ours, Reference;
};

// The reference comes first because its size decides how much of the canvas is captured. Name must
// differ between calls sharing a Scratch: it names both the HTML and the PNG, and a leftover PNG
// would satisfy the existence check.
TShown Show(const fs::path& Pdf, int Page, const fs::path& Scratch, const std::string& Name) {
  TShown s;
  const qmtest::Rendering reference = qmtest::RenderWithPdftoppm(Pdf, Page);
  if (!reference.image) return s;
  s.Reference = reference.image;
  const fs::path html = Scratch / (Name + ".html");
  const qmtest::RunResult r = qmtest::Qm({"render", Pdf.string(), std::to_string(Page), "100", html.string()});
  // Fatal assertions need a void function, so this one records the failure and goes on. A failing
  // qmtool therefore fails the corpus test as well, though that test skips the page.
  EXPECT_EQ(r.exitCode, 0) << Pdf << ": " << r.err;
  if (r.exitCode == 0) s.Ours = Screenshot(html, Scratch, reference.image->width, reference.image->height);
  return s;
}

bool HaveTools() {
  for (const char* tool : {"chromium-headless-shell", "convert", "pdftoppm"})
    if (!qmtest::HaveTool(tool)) return false;
  return true;
}

TEST(QmtoolRenderHTML, FilledShapesAndGlyphsShowAsPdftoppmDrawsThem) {
  if (!HaveTools()) GTEST_SKIP() << "chromium-headless-shell, convert or pdftoppm is not installed";
  qmtest::TempDir dir;
  // The last shape nests two triangles under the even-odd rule, leaving the inner one unpainted.
  // In the glyph page the second Td is relative to the first: its baseline is at 150 - 60 = 90.
  const struct {
    const char* Name;
    std::string File;
  } kPages[] = {
      {"shapes",
       rendertest::PageFile("1 0 0 rg 20 20 60 40 re f 0 0.5 1 rg 100 100 m 180 120 l 140 180 l h f "
                            "0.2 0.6 0.2 rg 30 150 m 30 190 70 190 70 150 c h f 0.9 0.9 0 rg 120 20 m 190 20 l "
                            "155 80 l h 130 30 m 180 30 l 155 70 l h f*")},
      {"glyphs", rendertest::PageFile("BT /F1 24 Tf 20 150 Td (Quillmark) Tj 0 0 1 rg /F1 36 Tf 0 -60 Td (Ag & ok) Tj "
                                      "ET",
                                      "/Resources << /Font << /F1 5 0 R >> >>",
                                      {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}})},
  };
  for (const auto& p : kPages) {
    SCOPED_TRACE(p.Name);
    const fs::path pdf = dir / (std::string(p.Name) + ".pdf");
    qmtest::WriteFile(pdf, p.File);
    const TShown s = Show(pdf, 1, dir.path(), p.Name);
    // Both must be fatal, since the comparison dereferences the two optionals.
    ASSERT_TRUE(s.Reference.has_value());
    ASSERT_TRUE(s.Ours.has_value()) << "Chromium did not show the page";
    const qmtest::FidelityResult f = qmtest::CompareRenderings(*s.Ours, *s.Reference);
    EXPECT_TRUE(f.passes) << "unmatched share " << f.share << " " << f.why;
  }
}

TEST(QmtoolRenderHTML, CorpusPagesAreReported) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("the corpus is absent");
  if (!HaveTools()) GTEST_SKIP() << "chromium-headless-shell, convert or pdftoppm is not installed";
  qmtest::TempDir dir;
  int shown = 0, passing = 0;
  int i = 0;
  for (const auto& f : qmtest::SampleFiles(qmtest::CorpusFiles("pdf/real", ".pdf"), 4)) {
    // The counter also advances for skipped files, which keeps each name unique.
    const TShown s = Show(f, 5, dir.path(), "page" + std::to_string(i++));
    if (!s.Reference || !s.Ours) continue;
    ++shown;
    passing += qmtest::CompareRenderings(*s.Ours, *s.Reference).passes;
  }
  std::printf("HTML canvas pages passing against pdftoppm: %d of %d (reported only)\n", passing, shown);
  // Only a run that compared no page at all fails here; the passing count is never asserted.
  EXPECT_GT(shown, 0);
}

}  // namespace
