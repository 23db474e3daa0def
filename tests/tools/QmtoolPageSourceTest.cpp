// qmtool pagesource: a file opened as the program's page loader opens it, every page copied out.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

// Each case is written to disk and opened by the tool; a refusal is judged by exit code and
// reason, a success by the counts in its JSON.
TEST(QmtoolPageSource, CountsAndCopiesThePagesOrSaysWhyNot) {
  qmtest::TempDir Dir;
  const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  const struct {
    const char* Name;
    // A std::string, not a char pointer, since the damaged page tree holds a NUL byte.
    std::string Pdf;
    int Pages;         // -1: refused
    const char* Said;  // in the refusal
  } Cases[] = {
      {"two pages",
       qmtest::PdfFromObjects(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", Page, Page}),
       2, ""},
      {"a lost page tree",
       qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", std::string("<< /Type /Pag\0\xff(((", 17)}), -1,
       "no catalog with a page tree, even after a rebuild"},
      {"no PDF", "hello", -1, "not a PDF file"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto File = Dir / "in.pdf";
    qmtest::WriteFile(File, C.Pdf);
    const qmtest::RunResult R = qmtest::Qm({"pagesource", File.string()});
    if (C.Pages < 0) {
      EXPECT_EQ(R.exitCode, 1);
      EXPECT_NE(R.err.find(C.Said), std::string::npos) << R.err;
      // A refused file has no counts to compare.
      continue;
    }
    qmtest::JsonValue V;
    // ASSERT ends the whole test here, because the counts below need a parsed answer.
    ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out << R.err;
    EXPECT_EQ(V["pages"].number, C.Pages);
    // Checked apart from the count, so a page counted but not copied fails.
    EXPECT_EQ(V["copied"].number, C.Pages);
  }
  // A missing file exits 2, unlike the 1 of a file that is there but refused.
  EXPECT_EQ(qmtest::Qm({"pagesource", (Dir / "missing.pdf").string()}).exitCode, 2);
}

}  // namespace
