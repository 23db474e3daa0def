// qmtool render against pdftoppm and mutool draw on pages with forms, graphics-state dictionaries and
// annotations, by the fidelity metric; --no-annots against pdftoppm -hide-annotations, which tells
// content faults from annotation faults; and the stamps without appearance against their golden image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Forms: one drawn three times under different matrices, a box that clips, a form inside a form that
// has no resources of its own (it finds its graphics-state dictionary in its invoker's), a rotated form, and forms of a
// transparency group drawn as plain content; graphics-state dictionaries with alphas, widths, caps and dashes inside
// them.
const char* const kForms =
    "0.9 0.9 1 rg 0 0 300 300 re f\n"
    "q 1 0 0 1 20 20 cm /Fm0 Do Q q 0.5 0 0 0.5 160 20 cm /Fm0 Do Q q 0 1 -1 0 280 150 cm /Fm0 Do Q\n"
    "q 1 0 0 1 20 170 cm /Clip Do Q /Outer Do\n"
    "/G1 gs 0 0.5 0 rg 150 200 120 60 re f 0 0 1 RG /G2 gs 160 190 m 270 190 l S\n";
const char* const kFormsResources =
    "/Resources << /XObject << /Fm0 5 0 R /Clip 6 0 R /Outer 7 0 R /Inner 8 0 R >> "
    "/ExtGState << /G1 << /ca 0.5 /CA 5 >> /G2 << /LW 6 /LC 1 /D [[12 6] 0] >> >> >>";
const std::vector<doctest::TExtra> kFormsObjects = {
    {5, doctest::StreamBody("1 0 0 rg 0 0 100 60 re f 0 0 0 RG 4 w 10 10 m 90 50 l S",
                            "/Type /XObject /Subtype /Form /BBox [0 0 100 60]")},
    {6, doctest::StreamBody("0 0.6 0.6 rg 0 0 200 200 re f",
                            "/Type /XObject /Subtype /Form /BBox [10 10 110 90] /Matrix [1 0 0 1 0 0]")},
    {7, doctest::StreamBody("q 1 0 0 1 150 120 cm /Inner Do Q",
                            "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency >> "
                            "/Resources << /XObject << /Inner 8 0 R >> /ExtGState << /G1 << /ca 0.5 >> >> >>")},
    {8, doctest::StreamBody("0.8 0.4 0 rg 0 0 50 50 re f /G1 gs 0 0 1 rg 25 25 50 50 re f",
                            "/Type /XObject /Subtype /Form /BBox [0 0 100 100]")},
};

// Annotations with appearances: a rectangle scaled onto its Rect, states chosen by AS, an appearance
// with a Matrix, a hidden one; and links whose borders pdftoppm draws from Border and C.
const char* const kAnnotsPage = "0.95 0.95 0.95 rg 0 0 300 300 re f\n";
const std::vector<doctest::TExtra> kAnnotsObjects = {
    {5, "<< /Type /Annot /Subtype /Square /Rect [20 20 120 70] /AP << /N 10 0 R >> >>"},
    {6, "<< /Type /Annot /Subtype /Square /Rect [280 120 150 20] /AP << /N << /On 11 0 R /Off 10 0 R >> >> /AS /On >>"},
    {7, "<< /Type /Annot /Subtype /Square /Rect [20 100 120 200] /AP << /N 12 0 R >> >>"},
    {8, "<< /Type /Annot /Subtype /Square /Rect [150 150 280 280] /F 2 /AP << /N 10 0 R >> >>"},
    {9, "<< /Type /Annot /Subtype /Link /Rect [20 220 120 280] /Border [0 0 3] /C [1 0 0] >>"},
    {10, doctest::StreamBody("0 0 1 rg 0 0 50 25 re f 1 1 0 rg 5 5 40 15 re f",
                             "/Type /XObject /Subtype /Form /BBox [0 0 50 25]")},
    {11, doctest::StreamBody("0 0.7 0 rg 0 0 10 10 re f 1 0 1 rg 5 0 m 10 5 l 5 10 l 0 5 l h f",
                             "/Type /XObject /Subtype /Form /BBox [0 0 10 10]")},
    {12, doctest::StreamBody("0.5 0 0.5 rg 0 0 40 20 re f",
                             "/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Matrix [0 1 -1 0 0 0]")},
};

// Stamps without appearance, all fourteen names, two columns of seven.
std::string StampsPage() {
  const char* const names[] = {
      "Approved", "Experimental", "NotApproved", "AsIs",      "Expired", "NotForPublicRelease", "Confidential", "Final",
      "Sold",     "Departmental", "ForComment",  "TopSecret", "Draft",   "ForPublicRelease"};
  std::vector<doctest::TExtra> objects;
  std::string annots = "/MediaBox [0 0 300 320] /Annots [";
  for (int i = 0; i < 14; ++i) {
    const int x = 15 + (i % 2) * 140, y = 270 - (i / 2) * 42;
    objects.push_back({5 + i, "<< /Type /Annot /Subtype /Stamp /Rect [" + std::to_string(x) + " " + std::to_string(y) +
                                  " " + std::to_string(x + 130) + " " + std::to_string(y + 36) + "] /Name /" +
                                  names[i] + " >>"});
    annots += std::to_string(5 + i) + " 0 R ";
  }
  return rendertest::PageFile("0.97 0.97 0.9 rg 0 0 300 320 re f", annots + "]", objects);
}

struct AnnotPage {
  std::string name;
  fs::path file;
  int page = 1;
  bool built = false;
};

using qmtest::Percent;

qmtest::FidelityResult Against(const qmtest::RgbImage& reference, const qmtest::Rendering& r) {
  if (!r.image) {
    qmtest::FidelityResult failed;
    failed.why = r.error;
    return failed;
  }
  return qmtest::CompareRenderings(*r.image, reference);
}

struct AnnotOutcome {
  bool reference = false;
  qmtest::FidelityResult mutool, ours, contentOnly;
  bool contentReference = false;
};

// Measures the pages; the built ones must pass for us wherever they pass for mutool.
void Measure(const std::vector<AnnotPage>& pages, const fs::path& scratch, bool assertPasses) {
  std::vector<AnnotOutcome> outcomes(pages.size());
  qmtest::ForEachInParallel(
      pages.size(),
      [&](size_t i) {
        AnnotOutcome& o = outcomes[i];
        const auto reference = qmtest::RenderWithPdftoppm(pages[i].file, pages[i].page);
        // A page built here is one pdftoppm draws; a corpus page may be no reference.
        if (!reference.image && pages[i].built)
          qmtest::OracleGaveNoAnswer("pdftoppm", reference.error + " on " + pages[i].name);
        if (reference.image) {
          o.reference = true;
          o.mutool = Against(*reference.image, qmtest::RenderWithMutool(pages[i].file, pages[i].page));
          o.ours = Against(*reference.image, qmtest::RenderWithQmtool(pages[i].file, pages[i].page, scratch));
        }
        const auto content =
            qmtest::RenderWithPdftoppm(pages[i].file, pages[i].page, qmtest::kFidelityDpi, 60, {"-hide-annotations"});
        if (content.image) {
          o.contentReference = true;
          o.contentOnly = Against(*content.image, qmtest::RenderWithQmtool(pages[i].file, pages[i].page, scratch,
                                                                           qmtest::kFidelityDpi, 120, {"--no-annots"}));
        }
      },
      3);
  qmtest::FidelityTally tally;
  int contentPages = 0, contentPassing = 0;
  std::string report;
  for (size_t i = 0; i < pages.size(); ++i) {
    const AnnotOutcome& o = outcomes[i];
    if (o.contentReference) {
      ++contentPages;
      contentPassing += o.contentOnly.passes;
    }
    if (!o.reference) {
      report += "  no reference for " + pages[i].name + "\n";
      continue;
    }
    ++tally.pages;
    tally.mutoolPassing += o.mutool.passes;
    tally.oursPassing += o.ours.passes;
    if (!o.ours.passes || !o.mutool.passes || (o.contentReference && !o.contentOnly.passes))
      report += "  " + pages[i].name + ": ours " + Percent(o.ours.share) + ", mutool " + Percent(o.mutool.share) +
                ", content only " + (o.contentReference ? Percent(o.contentOnly.share) : "-") +
                (o.ours.why.empty() ? "" : " (" + o.ours.why + ")") + "\n";
    if (assertPasses && pages[i].built) {
      EXPECT_TRUE(o.ours.passes || !o.mutool.passes) << pages[i].name << ": " << Percent(o.ours.share);
      EXPECT_TRUE(o.contentOnly.passes) << pages[i].name << " without annotations: " << Percent(o.contentOnly.share);
    }
  }
  std::printf(
      "pages: %d; passing against pdftoppm at %d dpi: mutool %d (%s), ours %d (%s); content only "
      "(--no-annots against -hide-annotations) %d of %d\n%s",
      tally.pages, qmtest::kFidelityDpi, tally.mutoolPassing, Percent(tally.MutoolShare()).c_str(), tally.oursPassing,
      Percent(tally.OursShare()).c_str(), contentPassing, contentPages, report.c_str());
  EXPECT_GT(tally.pages, 0);
}

bool HaveOracles() {
  for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
    if (!qmtest::HaveTool(tool)) return false;
  return qmtest::HaveQmtoolRender();
}

TEST(QmtoolRenderAnnotsFidelity, BuiltPagesAgainstPdftoppm) {
  if (!HaveOracles()) GTEST_SKIP() << "pdftoppm, mutool or qpdf missing";
  qmtest::TempDir dir;
  std::vector<AnnotPage> pages;
  const auto add = [&](const std::string& name, const std::string& bytes) {
    const fs::path file = dir.path() / (name + ".pdf");
    qmtest::WriteFile(file, bytes);
    EXPECT_EQ(qmtest::QpdfFileComplaint(file), "") << name;
    pages.push_back({name, file, 1, true});
  };
  add("forms", rendertest::PageFile(kForms, "/MediaBox [0 0 300 300] " + std::string(kFormsResources), kFormsObjects));
  add("appearances",
      rendertest::PageFile(kAnnotsPage, "/MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]",
                           kAnnotsObjects));
  Measure(pages, dir.path(), true);
}

TEST(QmtoolRenderAnnotsFidelity, CorpusFormsAndAnnotations) {
  if (!HaveOracles()) GTEST_SKIP() << "pdftoppm, mutool or qpdf missing";
  const fs::path corpus = qmtest::CorpusDir();
  if (corpus.empty()) QM_SKIP_CORPUS("no corpus");
  qmtest::TempDir dir;
  // Text is not drawn yet, and nearly every page of these files holds text: the shares are reported,
  // not held to mutool's. `make test` takes a sample of kFilesSampled files spread over the folder
  // (each costs two renders of ours under the sanitizers); QM_FULL_CORPUS=1 measures every file.
  constexpr size_t kFilesSampled = 12;
  std::vector<AnnotPage> pages;
  for (const fs::path& file : qmtest::SampleFiles(qmtest::CorpusFiles("pdf/forms-annots", ".pdf"), kFilesSampled))
    pages.push_back({file.filename().string(), file, 1});
  if (pages.empty()) QM_SKIP_CORPUS("the corpus's form and annotation pages were not measured");
  Measure(pages, dir.path(), false);
}

TEST(QmtoolRenderAnnotsFidelity, StampsMatchTheirGoldenImage) {
  if (!qmtest::HaveTool("convert") || !qmtest::HaveQmtoolRender()) GTEST_SKIP() << "ImageMagick missing";
  qmtest::TempDir dir;
  const fs::path file = dir.path() / "stamps.pdf";
  qmtest::WriteFile(file, StampsPage());
  const fs::path golden = qmtest::SourceDir() / "tests" / "data" / "render" / "stamps-100dpi.png";
  const auto decoded = qmtest::Run({"convert", golden.string(), "ppm:-"}, 60);
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const auto expected = qmtest::ReadPnm(decoded.out);
  ASSERT_TRUE(expected.has_value());
  const auto ours = qmtest::RenderWithQmtool(file, 1, dir.path());
  ASSERT_TRUE(ours.image.has_value()) << ours.error;
  const auto result = qmtest::CompareRenderings(*ours.image, *expected);
  EXPECT_TRUE(result.passes) << Percent(result.share) << " " << result.why;
}

}  // namespace
