// qmtool model and modelsave: the JSON of a small file, the failure of an unreadable one, page
// insertions and deletions on a real manual checked with qpdf and pdfinfo, and real manuals saved
// by the model drawn as their sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::Qm;

TEST(QmtoolModel, PrintsTheModelAsJson) {
  qmtest::TempDir Dir;
  const std::string File = (Dir / "in.pdf").string();
  qmtest::WriteFile(File, qmtest::PdfFromNumberedObjects(
                              {{1, "<< /Type /Catalog /Pages 2 0 R /PageLayout /OneColumn /Outlines 4 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"},
                               {4, "<< /First 5 0 R >>"},
                               {5, "<< /Title (Start) /Dest [3 0 R /Fit] >>"}}));
  const auto R = Qm({"model", File});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_NE(R.out.find("{\"version\":\"1.4\",\"layout\":2,\"pages\":[{\"page\":1,\"media\":[0,0,612,792],\"crop\":null,"
                       "\"rotate\":90,\"inherited\":[\"MediaBox\"]}]"),
            std::string::npos)
      << R.out;
  EXPECT_NE(R.out.find("\"outline\":[{\"level\":1,\"title\":\"Start\",\"action\":0,\"fit\":2,\"page\":1}]"),
            std::string::npos)
      << R.out;
  qmtest::WriteFile(Dir / "bad.pdf", "%PDF-1.4\nnothing here\n");
  const auto Bad = Qm({"model", (Dir / "bad.pdf").string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_NE(Bad.err.find("bad.pdf"), std::string::npos);
}

// For an encrypted file the JSON says what the password check granted; a trailer ID the file
// identifier rule refuses ends the open with its message.
TEST(QmtoolModel, PrintsWhatThePasswordCheckGranted) {
  const std::string In = qmtest::Corpus("pdf/basic/pdfium-hello_world.pdf");
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(In)) QM_SKIP_CORPUS("pdf/basic/pdfium-hello_world.pdf");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  const std::string File = (Dir / "e.pdf").string();
  const auto Made = qmtest::Run({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n",
                                 "--print=low", "--modify=none", "--extract=n", "--", In, File});
  ASSERT_TRUE(Made.exitCode == 0 || Made.exitCode == 3) << Made.err;
  const struct {
    std::vector<std::string> Args;
    const char* Want;  // the end of the JSON; null: no "encryption" key
  } Cases[] = {
      {{"model", "--password", "u", File},
       ",\"encryption\":{\"full_access\":false,\"permissions\":[\"AllowPrint\",\"AllowAccessibility\"]}}"},
      {{"model", "--password", "o", File},
       ",\"encryption\":{\"full_access\":true,\"permissions\":[\"AllowCopy\",\"AllowModify\",\"AllowPrint\","
       "\"AllowAnnotation\",\"AllowFormFill\",\"AllowAccessibility\",\"AllowDocAssembly\",\"AllowHighResPrint\"]}}"},
      {{"model", In}, nullptr},
  };
  for (const auto& C : Cases) {
    const auto R = Qm(C.Args);
    ASSERT_EQ(R.exitCode, 0) << R.err;
    if (C.Want != nullptr) {
      EXPECT_NE(R.out.find(std::string("\"outline\":[]") + C.Want), std::string::npos) << R.out;
    } else {
      EXPECT_EQ(R.out.find("\"encryption\""), std::string::npos) << R.out;
    }
  }
  // 20 bytes in the first string of the ID: the trailer follows the table, so nothing else moves.
  std::string Bytes = qmtest::ReadFile(File);
  const size_t At = Bytes.find("/ID [<", Bytes.rfind("trailer"));
  ASSERT_NE(At, std::string::npos);
  Bytes.replace(At + 5, 34, "(twenty bytes of ID!!)");
  qmtest::WriteFile(Dir / "id20.pdf", Bytes);
  const auto Bad = Qm({"model", "--password", "u", (Dir / "id20.pdf").string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_NE(Bad.err.find("id20.pdf: Invalid File ID in Trailer"), std::string::npos) << Bad.err;
}

TEST(QmtoolModel, InsertsAndDeletesPagesOfARealManual) {
  const std::string Source = qmtest::Corpus("pdf/real/debian-gnu-standards.pdf");
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(Source))
    QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
  qmtest::TempDir Dir;
  const std::string Out = (Dir / "out.pdf").string();
  // 90 pages: 100 x 200 at 1, 300 x 400 in the middle (46), 500 x 600 last (93); then the first and
  // the last page go, leaving 91.
  const auto R =
      Qm({"modelsave", Source, Out,   "--insert", "1",        "100", "200",      "--insert", "46",       "300", "400",
          "--insert",  "93",   "500", "600",      "--delete", "1",   "--delete", "92",       "--layout", "3"});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_NE(R.out.find("\"pages\": 91"), std::string::npos) << R.out;
  const auto Check = qmtest::Run({"qpdf", "--check", Out}, 300);
  EXPECT_EQ(Check.exitCode, 0) << Check.out << Check.err;
  const auto Info = qmtest::Run({"pdfinfo", "-f", "1", "-l", "91", Out}, 120);
  EXPECT_NE(Info.out.find("Pages:           91"), std::string::npos) << Info.out;
  EXPECT_NE(Info.out.find("Page    1 size:  612 x 792 pts"), std::string::npos);
  EXPECT_NE(Info.out.find("Page   45 size:  300 x 400 pts"), std::string::npos);
  EXPECT_NE(Info.out.find("Page   91 size:  612 x 792 pts"), std::string::npos);
  const auto Bad = Qm({"modelsave", Source, Out, "--insert", "92", "10", "10"});
  EXPECT_EQ(Bad.exitCode, 1);
}

// Real manuals saved by the model: each page drawn by pdftoppm as the source's page under the
// fidelity metric (at a low resolution: the save moves objects, it draws nothing itself). A sample
// of the documents and their pages here; every page of every one with QM_FULL_CORPUS=1
// (bench/model_fidelity.sh).
TEST(QmtoolModel, SavedRealManualsDrawAsTheirSources) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> Files = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no pdf/real documents in the corpus");
  if (!qmtest::HaveTool("pdftoppm") || !qmtest::HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  constexpr int kDpi = 36;
  for (const fs::path& Source : qmtest::SampleFiles(Files, 3)) {
    SCOPED_TRACE(Source.filename().string());
    qmtest::TempDir Dir;
    const fs::path Saved = Dir / "saved.pdf";
    const auto R = Qm({"modelsave", Source.string(), Saved.string()});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    const auto Check = qmtest::Run({"qpdf", "--check", Saved.string()}, 300);
    EXPECT_EQ(Check.exitCode, 0) << Check.out << Check.err;
    // {"pages": N, "bytes": B}
    const size_t At = R.out.find("\"pages\": ");
    ASSERT_NE(At, std::string::npos) << R.out;
    const int Count = std::atoi(R.out.c_str() + At + 9);
    const std::vector<int> Pages = qmtest::SamplePages(Count, 4);
    std::vector<qmtest::FidelityResult> Results(Pages.size());
    std::vector<bool> Compared(Pages.size(), false);
    qmtest::ForEachInParallel(Pages.size(), [&](size_t I) {
      const qmtest::Rendering Ours = qmtest::RenderWithPdftoppm(Saved, Pages[I], kDpi);
      const qmtest::Rendering Theirs = qmtest::RenderWithPdftoppm(Source, Pages[I], kDpi);
      if (!Theirs.image) return;  // no reference
      Compared[I] = true;
      if (Ours.image)
        Results[I] = qmtest::CompareRenderings(*Ours.image, *Theirs.image);
      else
        Results[I].why = "the saved page does not render: " + Ours.error;
    });
    size_t Passing = 0, Done = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      if (!Compared[I]) continue;
      ++Done;
      Passing += Results[I].passes;
      EXPECT_TRUE(Results[I].passes) << "page " << Pages[I] << ": " << Results[I].share << " " << Results[I].why;
    }
    std::printf("model fidelity %s: %zu of %zu pages drawn as the source's (%zu of %d sampled)\n",
                Source.filename().c_str(), Passing, Done, Pages.size(), Count);
  }
}

}  // namespace
