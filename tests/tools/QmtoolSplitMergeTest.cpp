// qmtool extract, split and merge on corpus files: every written file passes qpdf --check, every
// page renders like the same page of the source (pdftoppm -r 50, pixel for pixel), and the pieces
// merged back two at a time give the number of pages they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

qmtest::RunResult Qm(const std::vector<std::string>& Args) {
  std::vector<std::string> Argv = {qmtest::QmTool()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return qmtest::Run(Argv, 120);
}

int NPages(const fs::path& P) {
  const auto R = qmtest::Run({"qpdf", "--show-npages", P.string()}, 60);
  if (R.exitCode != 0 || R.timedOut) return -1;
  try {
    return std::stoi(R.out);
  } catch (...) {
    return -1;
  }
}

// Page Page of File rendered at 50 dpi as PPM bytes; empty when pdftoppm gives none.
std::string Render(const fs::path& File, int Page, const fs::path& Prefix) {
  const auto R = qmtest::Run({"pdftoppm", "-r", "50", "-f", std::to_string(Page), "-l", std::to_string(Page),
                              "-singlefile", File.string(), Prefix.string()},
                             60);
  if (R.exitCode != 0 || R.timedOut) return "";
  return qmtest::ReadFile(Prefix.string() + ".ppm");
}

bool Checks(const fs::path& P, std::string& Why) {
  const auto R = qmtest::Run({"qpdf", "--check", P.string()}, 60);
  Why = R.out + R.err;
  return R.exitCode == 0 && !R.timedOut;
}

TEST(QmtoolSplitMerge, UsageAndErrors) {
  qmtest::TempDir Dir;
  EXPECT_EQ(Qm({"extract"}).exitCode, 2);
  EXPECT_EQ(Qm({"merge", "a"}).exitCode, 2);
  EXPECT_EQ(Qm({"extract", (Dir / "missing.pdf").string(), "1", (Dir / "o.pdf").string()}).exitCode, 2);
  qmtest::WriteFile(Dir / "bad.pdf", "no pdf here");
  const auto R = Qm({"extract", (Dir / "bad.pdf").string(), "1", (Dir / "o.pdf").string()});
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("409"), std::string::npos) << R.err;
}

TEST(QmtoolSplitMerge, CorpusPagesRenderAsInTheSourceAndMergeBack) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  std::vector<fs::path> Files;
  for (const char* Sub : {"pdf/basic", "pdf/xref-stream", "pdf/forms-annots", "pdf/structure"}) {
    std::vector<fs::path> Some = qmtest::CorpusFiles(Sub, ".pdf");
    std::sort(Some.begin(), Some.end());
    for (size_t I = 0; I < Some.size() && I < 8; ++I) Files.push_back(Some[I]);
  }
  if (Files.empty()) GTEST_SKIP() << "no corpus";
  qmtest::TempDir Dir;
  int Compared = 0;
  std::vector<std::string> Failures, Skipped;
  for (const fs::path& File : Files) {
    const std::string Name = File.filename().string();
    std::string Why;
    const int Count = NPages(File);
    if (Count < 1 || !Checks(File, Why)) {
      Skipped.push_back(Name + ": qpdf does not read it cleanly");
      continue;
    }
    const int Limit = std::min(Count, 3);
    const fs::path Out = Dir / Name;
    fs::create_directories(Out);
    std::vector<fs::path> Pieces;
    if (Count <= 3) {
      const auto S = Qm({"split", File.string(), Out.string()});
      if (S.exitCode != 0) {
        Failures.push_back(Name + ": split failed: " + S.err);
        continue;
      }
      for (int P = 1; P <= Count; ++P) {
        char Piece[32];
        std::snprintf(Piece, sizeof Piece, "page-%05d.pdf", P);
        Pieces.push_back(Out / Piece);
      }
    } else {
      for (int P = 1; P <= Limit; ++P) {
        const fs::path Piece = Out / ("p" + std::to_string(P) + ".pdf");
        const auto S = Qm({"extract", File.string(), std::to_string(P), Piece.string()});
        if (S.exitCode != 0) Failures.push_back(Name + ": extract " + std::to_string(P) + " failed: " + S.err);
        Pieces.push_back(Piece);
      }
    }
    for (int P = 1; P <= Limit; ++P) {
      const fs::path& Piece = Pieces[P - 1];
      if (!fs::exists(Piece)) continue;
      if (!Checks(Piece, Why)) Failures.push_back(Name + " page " + std::to_string(P) + ": qpdf --check: " + Why);
      if (NPages(Piece) != 1) Failures.push_back(Name + " page " + std::to_string(P) + ": not one page");
      const std::string Want = Render(File, P, Out / ("src" + std::to_string(P)));
      if (Want.empty()) continue;  // no reference rendering
      const std::string Got = Render(Piece, 1, Out / ("got" + std::to_string(P)));
      ++Compared;
      if (Got != Want) Failures.push_back(Name + " page " + std::to_string(P) + ": renders differently");
    }
    // Merged back two at a time, in order.
    fs::path Acc = Pieces[0];
    for (size_t I = 1; I < Pieces.size(); ++I) {
      const fs::path Next = Out / ("m" + std::to_string(I) + ".pdf");
      const auto M = Qm({"merge", Acc.string(), Pieces[I].string(), Next.string()});
      if (M.exitCode != 0) {
        Failures.push_back(Name + ": merge failed: " + M.err);
        break;
      }
      Acc = Next;
    }
    if (!Checks(Acc, Why)) Failures.push_back(Name + ": merged file: qpdf --check: " + Why);
    if (NPages(Acc) != static_cast<int>(Pieces.size())) Failures.push_back(Name + ": merged page count");
  }
  for (const std::string& S : Skipped) std::printf("skipped %s\n", S.c_str());
  std::string All;
  for (const std::string& F : Failures) All += F + "\n";
  EXPECT_TRUE(Failures.empty()) << All;
  EXPECT_GT(Compared, 5);
}

TEST(QmtoolSplitMerge, EncryptedCorpusFileWithItsPassword) {
  const fs::path File = qmtest::CorpusDir() / "pdf/encrypted/qpdf-20-pages.pdf";
  if (!fs::exists(File) || !qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdftoppm")) GTEST_SKIP();
  qmtest::TempDir Dir;
  const fs::path Out = Dir / "p2.pdf";
  EXPECT_EQ(Qm({"extract", File.string(), "2", Out.string()}).exitCode, 1);  // no password: refused
  EXPECT_FALSE(fs::exists(Out));
  ASSERT_EQ(Qm({"extract", "--password", "user", File.string(), "2", Out.string()}).exitCode, 0);
  std::string Why;
  EXPECT_TRUE(Checks(Out, Why)) << Why;
  const auto Want = qmtest::Run({"pdftoppm", "-r", "50", "-f", "2", "-l", "2", "-singlefile", "-upw", "user",
                                 File.string(), (Dir / "a").string()},
                                60);
  if (Want.exitCode != 0) GTEST_SKIP() << "no reference rendering";
  EXPECT_EQ(Render(Out, 1, Dir / "b"), qmtest::ReadFile(Dir / "a.ppm"));
}

}  // namespace
