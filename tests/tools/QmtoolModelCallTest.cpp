#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

qmtest::RunResult RunCalls(const qmtest::TempDir& Dir, const std::string& Calls, const std::string& In) {
  qmtest::WriteFile(Dir / "calls.txt", Calls);
  return qmtest::Run({"bash", "-c", "\"$0\" modelcall \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(), In,
                      (Dir / "out.pdf").string(), (Dir / "calls.txt").string()},
                     120);
}

TEST(QmtoolModelCall, DrawsOnNewAndExistingPages) {
  const auto Jpeg = qmtest::CorpusDir() / "img/jpeg/pillow-hopper_gray.jpg";
  const auto Png = qmtest::CorpusDir() / "img/png/pngsuite-basn6a08.png";
  if (!std::filesystem::exists(Jpeg) || !std::filesystem::exists(Png)) QM_SKIP_CORPUS("img");
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf",
                    qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  const std::string Calls =
      "insert 2 595 842\n"
      "begin overlay\n"
      "transparency 50 50\n"
      "fillcolor 255 0 0\n"
      "rect 20 20 220 120\n"
      "fill\n"
      "text \"Hello \\\"model\\\" \\\\ calls\" Helvetica 14 0000FF 50 200 --style U\n"
      "image " +
      Jpeg.string() +
      " 3 50 300 128 128\n"
      "page 1\n"
      "begin underlay\n"
      "image " +
      Png.string() +
      " 4 100 100 64 64 --angle 30\n"
      "text \"Rotated\" Times-Roman 20 000000 100 400 --angle 90\n";
  const auto R = RunCalls(Dir, Calls, (Dir / "in.pdf").string());
  ASSERT_EQ(R.exitCode, 0) << R.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
  EXPECT_EQ(V["calls"].items.size(), 12u);
  EXPECT_EQ(V["calls"][7]["call"].text, "image");
  EXPECT_EQ(V["calls"][7]["result"].text, "ok");
  EXPECT_EQ(V["saved"].number, 1);
  const std::string Out = (Dir / "out.pdf").string();
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::Run({"qpdf", "--check", Out}).exitCode, 0);
  }
  if (qmtest::HaveTool("pdftotext")) {
    const auto T = qmtest::Run({"pdftotext", "-f", "2", "-l", "2", Out, "-"});
    EXPECT_NE(T.out.find("Hello \"model\" \\ calls"), std::string::npos) << T.out;
  }
  if (qmtest::HaveTool("pdfimages")) {
    const auto L = qmtest::Run({"pdfimages", "-list", Out});
    EXPECT_NE(L.out.find("jpeg"), std::string::npos) << L.out;
    EXPECT_NE(L.out.find("smask"), std::string::npos) << L.out;
  }
}

TEST(QmtoolModelCall, AFailingCallSaysWhyAndSavesNothing) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf",
                    qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  qmtest::WriteFile(Dir / "empty.png", "\x89PNG\r\n\x1a\n");
  const auto R = RunCalls(Dir, "begin overlay\nimage " + (Dir / "empty.png").string() + " 4 0 0 10 10\n",
                          (Dir / "in.pdf").string());
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("Empty png data."), std::string::npos) << R.err;
  EXPECT_FALSE(std::filesystem::exists(Dir / "out.pdf"));
}

}  // namespace
