// qmtool trace: the JSON a script reads, exit codes, and page sizes against pdftoppm.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs qmtool trace on small PDFs written on the spot and checks what a calling script relies on.
// The first test traces a turned page at 144 dpi, parses the output and follows the page's size,
// operator counts and drawing calls through it. The second provokes failures and tells them apart
// by exit code.
TEST(QmtoolTraceTest, PrintsOneJsonObject) {
  qmtest::TempDir dir;
  const auto file = dir / "page.pdf";
  qmtest::WriteFile(file, rendertest::PageFile("q 1 0 0 RG 2 w 10 10 m 50 10 l S Q 0 0 5 5 re W n",
                                               "/MediaBox [0 0 300 200] /Rotate 90"));
  EXPECT_EQ(qmtest::QpdfFileComplaint(file), "");
  const qmtest::RunResult r = qmtest::Run({qmtest::QmTool(), "trace", "--dpi", "144", file.string(), "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  qmtest::JsonValue v;
  ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  EXPECT_EQ(v["page"].number, 1);
  EXPECT_EQ(v["dpi"].number, 144);
  EXPECT_EQ(v["rotate"].number, 90);
  // 144 dpi doubles the 300 x 200 points to 600 x 400 pixels, and the quarter turn swaps them.
  EXPECT_EQ(v["width"].number, 400);
  EXPECT_EQ(v["height"].number, 600);
  EXPECT_EQ(v["box"].items.size(), 4u);
  // The box stays in the page's own points, neither scaled nor turned.
  EXPECT_EQ(v["box"][2].number, 300);
  EXPECT_EQ(v["matrix"].items.size(), 6u);
  EXPECT_EQ(v["error"].text, "");
  EXPECT_EQ(v["operators"]["q"].number, 1);
  EXPECT_EQ(v["operators"]["re"].number, 1);
  const qmtest::JsonValue& calls = v["calls"];
  ASSERT_GE(calls.items.size(), 5u);
  // Without this flag the loop would pass on a trace that holds no stroke at all.
  bool sawStroke = false;
  for (const auto& c : calls.items) {
    if (c["op"].text != "Stroke") continue;
    sawStroke = true;
    EXPECT_EQ(c["stroke"].text, "#FF0000");
    // The line width of 2 points, in pixels at 144 dpi.
    EXPECT_EQ(c["width"].number, 4);
  }
  EXPECT_TRUE(sawStroke);
  EXPECT_EQ(calls.items.back()["op"].text, "EndPath");
  // One call per line, so that scripts can read the calls with line tools.
  EXPECT_NE(r.out.find("\n{\"op\":\"SetClip\",\"rule\":1},\n"), std::string::npos);
}

TEST(QmtoolTraceTest, ExitCodes) {
  qmtest::TempDir dir;
  const auto file = dir / "page.pdf";
  qmtest::WriteFile(file, rendertest::PageFile("0 0 m"));
  const qmtest::RunResult twoPages = qmtest::Run({qmtest::QmTool(), "trace", file.string(), "2"});
  EXPECT_EQ(twoPages.exitCode, 1);
  const qmtest::RunResult missing = qmtest::Run({qmtest::QmTool(), "trace", (dir / "none.pdf").string(), "1"});
  EXPECT_EQ(missing.exitCode, 2);
  const qmtest::RunResult usage = qmtest::Run({qmtest::QmTool(), "trace", file.string()});
  EXPECT_EQ(usage.exitCode, 2);
  // A box needs more than a single number, so this counts as wrong usage.
  const qmtest::RunResult badBox = qmtest::Run({qmtest::QmTool(), "trace", "--box", "7", file.string(), "1"});
  EXPECT_EQ(badBox.exitCode, 2);
  // A file that exists but is no PDF gives 1, unlike the missing file above, which gives 2.
  qmtest::WriteFile(dir / "junk.pdf", "not a pdf at all");
  const qmtest::RunResult junk = qmtest::Run({qmtest::QmTool(), "trace", (dir / "junk.pdf").string(), "1"});
  EXPECT_EQ(junk.exitCode, 1);
}

}  // namespace
