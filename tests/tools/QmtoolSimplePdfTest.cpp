#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/Fidelity.h"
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
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::Run({"qpdf", "--check", Out.string()}).exitCode, 0);
  }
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

// A text stamp: on a page turned by 90 degrees it takes one quarter turn and a box with its corners
// traded; its title, parentheses and all, is ink inside its box.
TEST(QmtoolSimplePdf, Stamps) {
  qmtest::TempDir Dir;
  const auto In = Dir / "in.pdf";
  qmtest::WriteFile(
      In, qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"}}));
  const auto Out = Dir / "out.pdf";
  const auto R = qmtest::Qm({"stamp",
                             "--title",
                             "Approved (draft)",
                             "--content",
                             "ok",
                             "--font",
                             "Arial;BOLD",
                             "--size",
                             "12",
                             "--color",
                             "#FF0000",
                             "--back",
                             "$00FFFBF0",
                             "--transparency",
                             "20",
                             In.string(),
                             "1",
                             "100",
                             "50",
                             Out.string()});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
  EXPECT_EQ(V["rotation"].number, 1);
  const double L = V["rect"][0].number, B = V["rect"][1].number, Ri = V["rect"][2].number, T = V["rect"][3].number;
  EXPECT_EQ(L, 50);          // Y
  EXPECT_EQ(T, 1056 - 100);  // page height - X
  EXPECT_GT(T - B, Ri - L);  // the box turned: its width runs up the page
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::Run({"qpdf", "--check", Out.string()}).exitCode, 0);
  }

  // Ink inside the box on an unturned page.
  const auto Flat = Dir / "flat.pdf";
  qmtest::WriteFile(Flat,
                    qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  const auto R2 = qmtest::Qm({"stamp", "--title", "Approved (draft)", "--color", "#FF0000", "--back", "$00FFFFFF",
                              Flat.string(), "1", "100", "50", Out.string()});
  ASSERT_EQ(R2.exitCode, 0) << R2.err;
  qmtest::JsonValue V2;
  ASSERT_TRUE(qmtest::ParseJson(R2.out, V2));
  EXPECT_EQ(V2["rotation"].number, 0);
  if (qmtest::HaveTool("pdftoppm")) {
    const auto P = qmtest::Run({"pdftoppm", "-r", "96", "-gray", Out.string()});
    const auto Page = qmtest::ReadPnm(P.out);
    ASSERT_TRUE(Page.has_value());
    int Ink = 0, Outside = 0;
    for (int32_t Y = 0; Y < Page->height; ++Y)
      for (int32_t X = 0; X < Page->width; ++X) {
        const bool Dark = Page->At(X, Y)[0] < 160;
        const bool In = X > V2["rect"][0].number + 5 && X < V2["rect"][2].number - 5 && Y > V2["rect"][1].number + 5 &&
                        Y < V2["rect"][3].number - 5;
        (In ? Ink : Outside) += Dark;
      }
    EXPECT_GT(Ink, 50);
    EXPECT_LT(Outside, 1500);  // the border only
  }
  const auto Bad = qmtest::Qm({"stamp", "--title", "x", Flat.string(), "5", "1", "1", Out.string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_EQ(Bad.err, "qmtool: [TPDFSimple.AddStamp]..Can not get page 5.\n");
}
