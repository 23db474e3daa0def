#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/JsonReader.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

std::string Pdfinfo(const std::filesystem::path& Pdf) {
  const auto R = qmtest::Run({"pdfinfo", "-f", "1", "-l", "9", Pdf.string()});
  return R.out;
}

}  // namespace

// Image files as pages: sizes from their resolutions, the JPEG's own bytes on the page, the
// template's page gone; failures in TPDFSimple's words.
TEST(QmtoolSimplePdf, ImagePages) {
  if (!qmtest::HaveTool("convert") || !qmtest::HaveTool("pdfinfo") || !qmtest::HaveTool("pdfimages"))
    GTEST_SKIP() << "needs convert, pdfinfo and pdfimages";
  qmtest::TempDir Dir;
  const auto Jpeg = Dir / "a.jpg", Png = Dir / "b.png", Bmp = Dir / "c.bmp";
  qmtest::Run({"convert", "-size", "1700x2200", "gradient:red-blue", "-density", "200", "-units", "PixelsPerInch",
               Jpeg.string()});
  qmtest::Run(
      {"convert", "-size", "2480x3508", "xc:white", "-density", "300", "-units", "PixelsPerInch", Png.string()});
  qmtest::Run({"convert", "-size", "96x48", "xc:green", "-density", "300", "-units", "PixelsPerInch", Bmp.string()});
  const auto Out = Dir / "out.pdf";
  const auto R = qmtest::Qm({"imagepage", Out.string(), Jpeg.string(), Png.string(), Bmp.string()});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_EQ(R.out, "{\"pages\":3,\"sizes\":[[612,792],[595.2,841.92],[72,36]]}\n");
  if (qmtest::HaveTool("qpdf")) EXPECT_EQ(qmtest::Run({"qpdf", "--check", Out.string()}).exitCode, 0);
  const std::string Info = Pdfinfo(Out);
  EXPECT_NE(Info.find("Pages:           3"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Page    2 size:  595.2 x 841.92 pts"), std::string::npos) << Info;
  ASSERT_EQ(qmtest::Run({"pdfimages", "-f", "1", "-l", "1", "-j", Out.string(), (Dir / "img").string()}).exitCode, 0);
  EXPECT_TRUE(qmtest::ReadFile(Dir / "img-000.jpg") == qmtest::ReadFile(Jpeg));

  // Screen pixels asked for, drawn under the page's content at half opacity.
  const auto R2 = qmtest::Qm({"imagepage", "--width", "96", "--height", "-2", "--underlay", "--transparency", "50",
                              Out.string(), Jpeg.string()});
  ASSERT_EQ(R2.exitCode, 0) << R2.err;
  EXPECT_EQ(R2.out, "{\"pages\":1,\"sizes\":[[72,842]]}\n");
  if (qmtest::HaveTool("qpdf")) {
    const auto Q = qmtest::Run({"qpdf", "--qdf", "--object-streams=disable", Out.string(), "-"});
    EXPECT_NE(Q.out.find("/ca 0.5"), std::string::npos);
  }

  const auto Missing = qmtest::Qm({"imagepage", Out.string(), (Dir / "none.png").string()});
  EXPECT_EQ(Missing.exitCode, 1);
  EXPECT_EQ(Missing.err,
            "qmtool: [TPDFSimple.CreatePageFromImage]..File \"" + (Dir / "none.png").string() + "\" does not exist\n");
  EXPECT_EQ(qmtest::Qm({"imagepage", Out.string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"imagepage", "--width", "x", Out.string(), Jpeg.string()}).exitCode, 2);
}
