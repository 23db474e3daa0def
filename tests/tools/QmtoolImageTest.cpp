#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

std::string Corpus(const std::string& rel) { return (qmtest::CorpusDir() / rel).string(); }

}  // namespace

TEST(QmtoolImage, JBIG2WithGlobalsMatchesJbig2dec) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("jbig2dec")) GTEST_SKIP() << "qpdf or jbig2dec missing";
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  qmtest::TempDir dir;
  std::string file = Corpus("pdf/images/pikepdf-jbig2global.pdf");
  // Object 17 is the page image, object 22 its globals (stored compressed in the file).
  auto data = qmtest::Run({"qpdf", "--show-object=17", "--raw-stream-data", file}, 60);
  auto globals = qmtest::Run({"qpdf", "--show-object=22", "--filtered-stream-data", file}, 60);
  ASSERT_EQ(data.exitCode, 0);
  ASSERT_EQ(globals.exitCode, 0);
  qmtest::WriteFile(dir / "d.jb2", data.out);
  qmtest::WriteFile(dir / "g.jb2", globals.out);
  auto ref = qmtest::Run({"jbig2dec", "-q", "-t", "pbm", "-o", (dir / "ref.pbm").string(), "-e",
                          (dir / "g.jb2").string(), (dir / "d.jb2").string()},
                         120);
  if (ref.exitCode != 0) GTEST_SKIP() << "no reference";
  auto ours = qmtest::Run({qmtest::QmTool(), "image", file, "17", (dir / "ours.pbm").string()}, 120);
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_TRUE(qmtest::ReadFile(dir / "ours.pbm") == qmtest::ReadFile(dir / "ref.pbm"));
}

TEST(QmtoolImage, CCITTImageHasTheImageSizeAndErrorsExitAsDocumented) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  qmtest::TempDir dir;
  std::string file = Corpus("pdf/images/pypdf-imagemagick-CCITTFaxDecode.pdf");
  auto r = qmtest::Run({qmtest::QmTool(), "image", file, "8", (dir / "c.pbm").string()}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string pbm = qmtest::ReadFile(dir / "c.pbm");
  ASSERT_EQ(pbm.rfind("P4\n", 0), 0u);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(pbm.c_str() + 3, "%d %d", &w, &h), 2);
  size_t header = pbm.find('\n', 3) + 1;
  EXPECT_EQ(pbm.size() - header, static_cast<size_t>((w + 7) / 8) * h);

  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "image", file, "1", (dir / "x.pbm").string()}, 60).exitCode, 1);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "image", (dir / "missing.pdf").string(), "1", "x"}, 60).exitCode, 2);
}

TEST(QmtoolImage, AFullDiskLeavesTheOldTargetAndSaysSo) {
  if (qmtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  qmtest::TempDir dir;
  const std::string file = Corpus("pdf/images/pikepdf-jbig2global.pdf");
  const auto target = dir / "c.pbm";
  qmtest::WriteFile(target, "the old image");
  // A 1 KiB file size limit stands in for a full disk; SIGXFSZ ignored so the write fails instead.
  auto r = qmtest::Run({"bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" image \"$1\" 17 \"$2\"", qmtest::QmTool(),
                        file, target.string()},
                       120);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(qmtest::ReadFile(target), "the old image");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}
