// qmtool emfrecords, emfplay and render OUT.emf / OUT.wmf: the JSON scripts read, the exit codes,
// and the files written as the oracles read them.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/EmfFixture.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(QmtoolMetafileTest, RecordsPlayAndPagesAsMetafiles) {
  qmtest::TempDir dir;
  const std::string emf = qmtest::EmfFixture(20000, 10000)
                              .Rec(39, {2, 0, 0x00FF00, 0})
                              .Rec(37, {2})
                              .Rec(43, {10, 10, 300, 200})
                              .Rec(86, qmtest::Ints({0, 0, 0, 0, 0x7FFFFFFF}))  // a count past the record
                              .Done();
  qmtest::WriteFile(dir / "a.emf", emf);
  auto r = qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "a.emf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  qmtest::JsonValue v;
  ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  EXPECT_TRUE(v["enhanced"].boolean);
  EXPECT_FALSE(v["converted"].boolean);
  EXPECT_EQ(v["mm"][0].number, 20000);
  ASSERT_EQ(v["records"].items.size(), 6u);
  EXPECT_EQ(v["records"][4]["name"].text, "EMR_POLYGON16");
  EXPECT_EQ(v["records"][4]["type"].number, 86);

  r = qmtest::Run({qmtest::QmTool(), "emfplay", "--content", (dir / "a.emf").string(), (dir / "a.pdf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  EXPECT_EQ(v["records"].number, 6);
  EXPECT_EQ(v["skipped"].number, 1);
  EXPECT_EQ(v["bbox"][2].number, 2);
  EXPECT_NE(v["content"].text.find(" re"), std::string::npos);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::Run({"qpdf", "--check", (dir / "a.pdf").string()}).exitCode, 0);
  }

  qmtest::WriteFile(dir / "no.emf", "not a metafile");
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "no.emf").string()}).exitCode, 1);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "missing.emf").string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfplay", (dir / "a.emf").string()}).exitCode, 2);

  qmtest::WriteFile(dir / "page.pdf", rendertest::PageFile("1 0 0 rg 10 10 100 100 re f"));
  for (const char* out : {"p.emf", "p.wmf"}) {
    r = qmtest::Run({qmtest::QmTool(), "render", (dir / "page.pdf").string(), "1", "72", (dir / out).string()});
    ASSERT_EQ(r.exitCode, 0) << out << r.err;
    const auto records = qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / out).string()});
    ASSERT_EQ(records.exitCode, 0) << out;
    ASSERT_TRUE(qmtest::ParseJson(records.out, v));
    EXPECT_EQ(v["converted"].boolean, std::string(out) == "p.wmf");
    EXPECT_TRUE(v["skipped"].items.empty()) << records.out;
  }
}

}  // namespace
