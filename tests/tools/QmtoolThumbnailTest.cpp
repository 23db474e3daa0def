// qmtool thumbnail: the picture a row makes for a page, against the same page rendered at 300 dpi
// and averaged into the same geometry (--reference), by the fidelity metric, on sampled pages of
// every real manual (three pages a file; every page with QM_FULL_CORPUS=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

qmtest::RunResult Thumbnail(const std::vector<std::string>& Args) {
  std::vector<std::string> Argv = {qmtest::QmTool(), "thumbnail"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return qmtest::Run(Argv, 300);
}

}  // namespace

TEST(QmtoolThumbnail, MatchesTheThreeHundredDpiReferenceOnRealManuals) {
  const auto Files = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("pdf/real");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  struct TCase {
    fs::path File;
    int Page;
  };
  std::vector<TCase> Cases;
  for (const fs::path& F : Files) {
    const int Pages = std::atoi(qmtest::Run({"qpdf", "--show-npages", F.string()}).out.c_str());
    for (int Page : qmtest::SamplePages(Pages, 3)) Cases.push_back({F, Page});
  }
  std::mutex Lock;
  qmtest::ForEachInParallel(Cases.size(), [&](size_t I) {
    const TCase& C = Cases[I];
    const std::string Ours = (Dir / ("t" + std::to_string(I) + ".bmp")).string();
    const std::string Ref = (Dir / ("r" + std::to_string(I) + ".bmp")).string();
    const auto A = Thumbnail({C.File.string(), std::to_string(C.Page), Ours});
    const auto B = Thumbnail({"--reference", C.File.string(), std::to_string(C.Page), Ref});
    const std::string What = C.File.filename().string() + " page " + std::to_string(C.Page);
    std::lock_guard Guard(Lock);
    ASSERT_EQ(A.exitCode, 0) << What << ": " << A.err;
    ASSERT_EQ(B.exitCode, 0) << What << ": " << B.err;
    EXPECT_NE(A.out.find("\"result\":true,\"width\":160,\"height\":160"), std::string::npos) << A.out;
    const auto Pa = qmtest::ReadBmp(qmtest::ReadFile(Ours)), Pb = qmtest::ReadBmp(qmtest::ReadFile(Ref));
    ASSERT_TRUE(Pa && Pb) << What;
    EXPECT_LE(qmtest::UnmatchedShare(*Pa, *Pb), 0.02) << What;
  });
}

TEST(QmtoolThumbnail, PlacesPagesAndAnswersFailuresByTheirExitCodes) {
  qmtest::TempDir Dir;
  // A Letter page, a 200-inch square page and a page that draws nothing.
  const std::string Letter = (Dir / "letter.pdf").string(), Huge = (Dir / "huge.pdf").string();
  auto Page = [](const std::string& Box) {
    return qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [" + Box + "] /Contents 4 0 R >>",
                                   "<< /Length 27 >>\nstream\n0 0 1 rg 10 10 500 500 re f\nendstream"});
  };
  qmtest::WriteFile(Letter, Page("0 0 612 792"));
  qmtest::WriteFile(Huge, Page("0 0 14400 14400"));
  const std::string Out = (Dir / "out.bmp").string();
  struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Json;
  } const Cases[] = {
      {{Letter, "1", Out}, 0, "\"x0\":18,\"y0\":0"},
      {{"--reference", Letter, "1", Out}, 0, "\"x0\":18,\"y0\":0,\"dpi\":300}"},
      {{Huge, "1", Out}, 0, "\"x0\":0,\"y0\":0"},
      {{Letter, "2", Out}, 1, ""},
      {{Letter, "0", Out}, 2, ""},
      {{(Dir / "missing.pdf").string(), "1", Out}, 2, ""},
      {{Letter, "1"}, 2, ""},
  };
  for (const auto& C : Cases) {
    const auto R = Thumbnail(C.Args);
    EXPECT_EQ(R.exitCode, C.Exit) << C.Args[0] << " " << R.err;
    if (!C.Json.empty()) {
      EXPECT_NE(R.out.find(C.Json), std::string::npos) << R.out;
    }
  }
}
