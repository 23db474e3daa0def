// qmtool thumbnail: the picture a row makes for a page, against the same page rendered at 300 dpi
// and averaged into the same geometry (--reference), by the fidelity metric, on sampled pages of
// every real manual (three pages a file; every page with QM_FULL_CORPUS=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "tests/support/Fidelity.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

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

// A picture whose drawing a limit stopped says what it left out; one drawn whole says nothing.
// A 1024 x 1024 JPEG fills a page of 800 points, drawn at 400 pixels for the picture: decoded at the
// codec's half, a file of one scan needs 2.75 MB, one of several scans 3 MB more for its
// coefficients, which it holds whatever the scale. A 1025 x 1025 JPEG on a page of as many points
// (an image made a page at 72 dpi) is drawn at 512.5 pixels, exactly half: the codec's half keeps
// a sample a pixel in 2.77 MB, where the whole picture would need 11.1 MB. (The page is copied out
// before it is drawn: the image is object 4 of the copy.)
TEST(QmtoolThumbnail, SaysWhatALimitLeftOutOfThePicture) {
  qmtest::TempDir Dir;
  const auto Page = [](const std::string& Jpeg, int Side, int Points) {
    const std::string Box = std::to_string(Points), Pixels = std::to_string(Side);
    const std::string Content = "q " + Box + " 0 0 " + Box + " 0 0 cm /Im Do Q";
    return qmtest::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Box + " " + Box +
             "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width " + Pixels + " /Height " + Pixels +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(Jpeg.size()) +
             " >>\nstream\n" + Jpeg + "\nendstream"});
  };
  const std::string OneScan = (Dir / "one.pdf").string(), Scans = (Dir / "several.pdf").string();
  const std::string Odd = (Dir / "odd.pdf").string();
  qmtest::WriteFile(OneScan, Page(qmtest::FlatJpegFile(1024, 1024, false, 200, 120, 60), 1024, 800));
  qmtest::WriteFile(Scans, Page(qmtest::FlatJpegFile(1024, 1024, true, 200, 120, 60), 1024, 800));
  qmtest::WriteFile(Odd, Page(qmtest::FlatJpegFile(1025, 1025, false, 200, 120, 60), 1025, 1025));
  const std::string Out = (Dir / "out.bmp").string();
  const struct {
    std::string File;
    int BudgetMB;
    std::string LeftOut;  // empty: drawn whole
  } Cases[] = {
      {OneScan, 4, ""},
      {Odd, 4, ""},
      {Scans, 4, "image object 4: 1024 x 1024 pixels drawn at 512 x 512 need 6 MB, above the image budget of 4 MB"},
      {Scans, 8, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File + " within " + std::to_string(C.BudgetMB) + " MB");
    const qmtest::RunResult R = qmtest::QmWithinBudget(C.BudgetMB, {"thumbnail", C.File, "1", Out});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    const auto Picture = qmtest::ReadBmp(qmtest::ReadFile(Out));
    ASSERT_TRUE(Picture);
    const uint8_t* Centre = Picture->At(80, 80);
    if (C.LeftOut.empty()) {
      EXPECT_EQ(R.out.find("left_out"), std::string::npos) << R.out;
      EXPECT_NEAR(Centre[0], 200, 6);
      EXPECT_NEAR(Centre[1], 120, 6);
      EXPECT_NEAR(Centre[2], 60, 6);
    } else {
      EXPECT_NE(R.out.find(",\"dpi\":36,\"left_out\":\"" + C.LeftOut + "\"}"), std::string::npos) << R.out;
      EXPECT_EQ(Centre[0] & Centre[1] & Centre[2], 255);
    }
  }
}
