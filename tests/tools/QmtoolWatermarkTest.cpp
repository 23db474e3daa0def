/*
 * Feeds qmtool modelcall a list of watermark and tagged text calls on standard input and checks
 * the PDF it writes. The input is a three-page document without any content, so text and images
 * found in the output come from the calls. The JSON answer and the file's structure are checked
 * first; pdftotext and pdfimages then look at single pages, where they are installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(QmtoolWatermark, TextsShapesImagesAndTaggedTextOnPageLists) {
  const auto Bmp = qmtest::CorpusDir() / "img/bmp/bmpsuite-g-rgb24.bmp";
  const auto Tiff = qmtest::CorpusDir() / "img/tiff/commons-imaging-1pagefax.tif";
  if (!std::filesystem::exists(Bmp) || !std::filesystem::exists(Tiff)) QM_SKIP_CORPUS("img");
  qmtest::TempDir Dir;
  std::string Kids;
  std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"}};
  for (int N = 3; N <= 5; ++N) Objects.push_back({N, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  qmtest::WriteFile(Dir / "in.pdf", qmtest::PdfFromNumberedObjects(Objects));
  // One call a line, seven in all. The variable other is given no value and X is not a known tag,
  // so both have to come out as written.
  const std::string Calls =
      "watermark text \"<%PageNo%> of <%totpage%> <%who%> <%other%>\" all 72 72 --size 14 --var who=me\n"
      "taggedtext \"<b>bold</b> plain <X>\" 1 72 300\n"
      "watermark polygon 300 400 4 100 2 --fill FF0000 --line none\n"
      "watermark polygon 300 400 1 100 2\n"
      "watermark circle 100 100 20 2,3 --fill 00FF00\n"
      "watermark image " +
      Bmp.string() +
      " 3 0 0 612 792 --underlay\n"
      "watermark image " +
      Tiff.string() + " 2 0 0 0 0 --hpos 1 --vpos 2 --opacity 50\n";
  qmtest::WriteFile(Dir / "calls.txt", Calls);
  const std::string Out = (Dir / "out.pdf").string();
  // Bash takes the words after the script as $0 to $3, so the paths reach it as quoted arguments
  // and are not parsed as shell text.
  const auto R = qmtest::Run({"bash", "-c", "\"$0\" modelcall \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(),
                              (Dir / "in.pdf").string(), Out, (Dir / "calls.txt").string()},
                             120);
  ASSERT_EQ(R.exitCode, 0) << R.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
  EXPECT_EQ(V["calls"].items.size(), 7u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  if (qmtest::HaveTool("pdftotext")) {
    for (int P = 1; P <= 3; ++P) {
      const auto T = qmtest::Run({"pdftotext", "-f", std::to_string(P), "-l", std::to_string(P), Out, "-"});
      // Page 2, for example, must read "2 of 3 me <%other%>".
      EXPECT_NE(T.out.find(std::to_string(P) + " of 3 me <%other%>"), std::string::npos) << T.out;
      if (P == 1) {
        EXPECT_NE(T.out.find("bold plain <X>"), std::string::npos) << T.out;
      }
    }
  }
  if (qmtest::HaveTool("pdfimages")) {
    const auto L = qmtest::Run({"pdfimages", "-list", Out});
    // The page number is the first column of the list, so the line break pins the match to it: the
    // TIFF went on page 2, the BMP on page 3.
    EXPECT_NE(L.out.find("\n   2 "), std::string::npos) << L.out;
    EXPECT_NE(L.out.find("\n   3 "), std::string::npos) << L.out;
  }
}

}  // namespace
