// qmtool extract, split and merge on corpus files: every written file passes qpdf --check, every
// page renders like the same page of the source (pdftoppm -r 50, pixel for pixel), and the pieces
// merged back two at a time give the number of pages they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

using qmtest::Qm;

// What one qpdf --check --show-npages run says of a file: whether it checks clean, and its pages
// (-1 when qpdf gives no count).
struct TQpdfCheck {
  bool Clean = false;
  int Pages = -1;
  std::string Text;
};

// Answers are kept by the file's contents (qmtest::RunCached): a written file the same as an earlier
// run's was checked then.
TQpdfCheck QpdfCheck(const fs::path& P) {
  TQpdfCheck C;
  const std::optional<qmtest::RunResult> Run = qmtest::QpdfCheck(P, "", 120, {"--show-npages"});
  if (!Run) return C;
  const qmtest::RunResult& R = *Run;
  C.Text = R.out + R.err;
  C.Clean = R.exitCode == 0 && !R.timedOut;
  std::string Out = R.out;
  while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  const std::string Last = Out.substr(Out.rfind('\n') == std::string::npos ? 0 : Out.rfind('\n') + 1);
  if (!R.timedOut && !Last.empty() && Last.find_first_not_of("0123456789") == std::string::npos)
    C.Pages = std::stoi(Last);
  return C;
}

// Pages First to Last of File rendered at 50 dpi as PPM bytes, one a page; empty when pdftoppm gives
// none, and then what it said in Said when given.
std::vector<std::string> Render(const fs::path& File, int First, int Last, const fs::path& Prefix,
                                const std::vector<std::string>& Extra = {}, std::string* Said = nullptr) {
  std::vector<std::string> Argv = {"pdftoppm", "-r", "50", "-f", std::to_string(First), "-l", std::to_string(Last)};
  Argv.insert(Argv.end(), Extra.begin(), Extra.end());
  Argv.insert(Argv.end(), {File.string(), Prefix.string()});
  const auto R = qmtest::RunCachedInto(Argv, Prefix.parent_path(), 120);
  if (R.exitCode != 0 || R.timedOut) {
    if (Said) *Said = "exit " + std::to_string(R.exitCode) + ": " + R.err;
    return {};
  }
  std::vector<fs::path> Pages;
  for (const auto& E : fs::directory_iterator(Prefix.parent_path()))
    if (E.path().filename().string().rfind(Prefix.filename().string() + "-", 0) == 0) Pages.push_back(E.path());
  std::sort(Pages.begin(), Pages.end());
  std::vector<std::string> Out;
  for (const auto& P : Pages) Out.push_back(qmtest::ReadFile(P));
  if (Out.size() == static_cast<size_t>(Last - First + 1)) return Out;
  if (Said) *Said = "it wrote " + std::to_string(Out.size()) + " pages";
  return {};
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

// A file of numbered objects with a classic table; 1 is the catalog.
std::string PdfOf(const std::vector<std::pair<int, std::string>>& Objects) {
  return qmtest::PdfFromNumberedObjects(Objects);
}

TEST(QmtoolSplitMerge, FailuresNameTheirCauseTheFileAndWhere) {
  qmtest::TempDir Dir;
  const std::string Content = "0 0 1 rg 10 10 50 50 re f";
  const std::string Good =
      PdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"},
             {4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream"}});
  std::vector<std::pair<int, std::string>> Deep = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  for (int N = 2; N < 600; ++N)
    Deep.push_back({N, "<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Count 1 >>"});
  Deep.push_back({600, "<< /Type /Page /Parent 599 0 R /MediaBox [0 0 100 100] >>"});
  qmtest::WriteFile(Dir / "good.pdf", Good);
  // Cut inside the catalog: a file cut later is rebuilt by a scan and its pages still come out.
  qmtest::WriteFile(Dir / "cut.pdf", Good.substr(0, Good.find("/Pages 2 0 R")));
  qmtest::WriteFile(Dir / "deep.pdf", PdfOf(Deep));
  const std::string In = (Dir / "good.pdf").string(), Out = (Dir / "out.pdf").string();
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::vector<std::string> Words;
  } Cases[] = {
      {{"extract", (Dir / "cut.pdf").string(), "1", Out},
       1,
       {"cut.pdf' has no usable \"startxref\"", "truncated", "409"}},
      {{"merge", In, (Dir / "cut.pdf").string(), Out}, 1, {"cut.pdf'", "truncated", "409"}},
      {{"split", (Dir / "cut.pdf").string(), (Dir / "parts").string()}, 1, {"cut.pdf'", "truncated", "409"}},
      {{"extract", (Dir / "deep.pdf").string(), "1", Out}, 1, {"deep.pdf", "deeper than 512 levels", "412"}},
      {{"split", (Dir / "deep.pdf").string(), (Dir / "parts").string()}, 1, {"deep.pdf", "deeper than 512", "412"}},
      {{"extract", In, "1-", Out}, 1, {"page range \"1-\" is no list of page numbers", "412"}},
      {{"extract", In, "all", Out}, 1, {"page range \"all\" is no list", "412"}},
      {{"extract", In, "3-4", Out}, 1, {"page range \"3-4\" names no page of '" + In + "', which has 1 page", "412"}},
      {{"extract", (Dir / "none.pdf").string(), "1", Out}, 2, {"cannot open '", "none.pdf': No such file", "401"}},
      {{"merge", In, (Dir / "none.pdf").string(), Out}, 2, {"none.pdf': No such file", "401"}},
      {{"extract", In, "1", (Dir / "no" / "dir.pdf").string()}, 1, {"cannot write '", "dir.pdf'", "402"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args[1] + " " + C.Args[2]);
    const auto R = Qm(C.Args);
    EXPECT_EQ(R.exitCode, C.Exit) << R.err;
    for (const std::string& W : C.Words) EXPECT_NE(R.err.find(W), std::string::npos) << W << " not in: " << R.err;
    EXPECT_EQ(R.err.find("failed (error"), std::string::npos) << R.err;
  }
  EXPECT_FALSE(fs::exists(Out));
  // Writing on a full file system: the size limit of the process stands in for a full disk, and
  // the output that was there stays as it was.
  qmtest::WriteFile(Out, "old");
  const auto R =
      qmtest::Run({"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" extract \"$1\" 1,1,1,1,1,1,1,1 \"$2\"",
                   qmtest::QmTool(), In, Out},
                  120);
  EXPECT_EQ(R.exitCode, 1) << R.err;
  EXPECT_NE(R.err.find("cannot write '" + Out + "': File too large; it is unchanged (error 403)"), std::string::npos)
      << R.err;
  EXPECT_EQ(qmtest::ReadFile(Out), "old");
}

TEST(QmtoolSplitMerge, CorpusPagesRenderAsInTheSourceAndMergeBack) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  std::vector<fs::path> Files;
  for (const char* Sub : {"pdf/basic", "pdf/xref-stream", "pdf/forms-annots", "pdf/structure"}) {
    std::vector<fs::path> Some = qmtest::CorpusFiles(Sub, ".pdf");
    std::sort(Some.begin(), Some.end());
    for (size_t I = 0; I < Some.size() && I < 8; ++I) Files.push_back(Some[I]);
  }
  if (Files.empty()) QM_SKIP_CORPUS("no corpus files");
  qmtest::TempDir Dir;
  std::mutex Lock;
  int Compared = 0;
  std::vector<std::string> Failures, Skipped;
  // Files are checked side by side: nearly all the time goes to the tools each step starts.
  qmtest::ForEachInParallel(Files.size(), [&](size_t Index) {
    const fs::path& File = Files[Index];
    const std::string Name = File.filename().string();
    std::vector<std::string> Fail;
    int Seen = 0;
    const auto Report = [&] {
      std::lock_guard<std::mutex> G(Lock);
      Failures.insert(Failures.end(), Fail.begin(), Fail.end());
      Compared += Seen;
    };
    const TQpdfCheck Source = QpdfCheck(File);
    if (Source.Pages < 1 || !Source.Clean) {
      std::lock_guard<std::mutex> G(Lock);
      Skipped.push_back(Name + ": qpdf does not read it cleanly");
      return;
    }
    const int Count = Source.Pages;
    const int Limit = std::min(Count, 3);
    const fs::path Out = Dir / (std::to_string(Index) + "-" + Name);  // names repeat across folders
    fs::create_directories(Out);
    std::vector<fs::path> Pieces;
    if (Count <= 3) {
      const auto S = Qm({"split", File.string(), Out.string()});
      if (S.exitCode != 0) {
        Fail.push_back(Name + ": split failed: " + S.err);
        return Report();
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
        if (S.exitCode != 0) Fail.push_back(Name + ": extract " + std::to_string(P) + " failed: " + S.err);
        Pieces.push_back(Piece);
      }
    }
    const std::vector<std::string> Want = Render(File, 1, Limit, Out / "src");
    for (int P = 1; P <= Limit; ++P) {
      const fs::path& Piece = Pieces[P - 1];
      if (!fs::exists(Piece)) continue;
      const TQpdfCheck C = QpdfCheck(Piece);
      if (!C.Clean) Fail.push_back(Name + " page " + std::to_string(P) + ": qpdf --check: " + C.Text);
      if (C.Pages != 1) Fail.push_back(Name + " page " + std::to_string(P) + ": not one page");
      if (Want.empty()) continue;  // no reference rendering
      const std::vector<std::string> Got = Render(Piece, 1, 1, Out / ("got" + std::to_string(P)));
      ++Seen;
      if (Got.empty() || Got[0] != Want[P - 1])
        Fail.push_back(Name + " page " + std::to_string(P) + ": renders differently");
    }
    // Merged back two at a time, in order.
    fs::path Acc = Pieces[0];
    for (size_t I = 1; I < Pieces.size(); ++I) {
      const fs::path Next = Out / ("m" + std::to_string(I) + ".pdf");
      const auto M = Qm({"merge", Acc.string(), Pieces[I].string(), Next.string()});
      if (M.exitCode != 0) {
        Fail.push_back(Name + ": merge failed: " + M.err);
        break;
      }
      Acc = Next;
    }
    const TQpdfCheck Merged = QpdfCheck(Acc);
    if (!Merged.Clean) Fail.push_back(Name + ": merged file: qpdf --check: " + Merged.Text);
    if (Merged.Pages != static_cast<int>(Pieces.size())) Fail.push_back(Name + ": merged page count");
    Report();
  });
  for (const std::string& S : Skipped) std::printf("skipped %s\n", S.c_str());
  std::string All;
  for (const std::string& F : Failures) All += F + "\n";
  EXPECT_TRUE(Failures.empty()) << All;
  EXPECT_GT(Compared, 5);
}

TEST(QmtoolSplitMerge, EncryptedCorpusFileWithItsPassword) {
  const fs::path File = qmtest::CorpusDir() / "pdf/encrypted/qpdf-20-pages.pdf";
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  if (!fs::exists(File)) QM_SKIP_CORPUS("corpus file missing: " + File.string());
  qmtest::TempDir Dir;
  const fs::path Out = Dir / "p2.pdf";
  EXPECT_EQ(Qm({"extract", File.string(), "2", Out.string()}).exitCode, 1);  // no password: refused
  EXPECT_FALSE(fs::exists(Out));
  ASSERT_EQ(Qm({"extract", "--password", "user", File.string(), "2", Out.string()}).exitCode, 0);
  const TQpdfCheck C = QpdfCheck(Out);
  EXPECT_TRUE(C.Clean) << C.Text;
  std::string Said;
  const auto Want = Render(File, 2, 2, Dir / "a", {"-upw", "user"}, &Said);
  if (Want.empty()) {
    qmtest::OracleGaveNoAnswer("pdftoppm", Said);
    GTEST_SKIP() << "no reference rendering";
  }
  EXPECT_EQ(Render(Out, 1, 1, Dir / "b"), Want);
}

}  // namespace
