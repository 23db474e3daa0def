// qmtool model and modelsave: the JSON of a small file, the failure of an unreadable one, and page
// insertions and deletions on a real manual checked with qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
