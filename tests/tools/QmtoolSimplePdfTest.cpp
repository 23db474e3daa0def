#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/PictureFixtures.h"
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
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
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

// Pictures whose samples need more than the image budget become pages within it: a bitmap's rows
// are made from where they lie in the file (a run-length one's from the bitmap it decodes to, which
// is counted), an RGBA PNG's colour and alpha rows as they are read, and all go into the page
// compressed as they come, counted as they grow. The page shows the picture the right way up, its
// alpha as its soft mask; below what it holds the picture is refused and nothing is written.
TEST(QmtoolSimplePdf, PicturesPastTheBudgetBecomePagesWithinIt) {
  if (!qmtest::HaveTool("pdfimages") || !qmtest::HaveTool("convert") || !qmtest::HaveTool("qpdf"))
    GTEST_SKIP() << "needs pdfimages, convert and qpdf";
  qmtest::TempDir Dir;
  constexpr int kBudget = 9;  // megabytes; each picture held whole needs more
  const auto Png = Dir / "rgba.png", Plain = Dir / "plain.bmp", Rle = Dir / "rle.bmp";
  qmtest::WriteFile(Png, qmtest::RampsPng());
  qmtest::WriteFile(Plain, qmtest::PlainBmp(2048, 1600, [](uint32_t X, uint32_t Y) {
                      return (X & 255) << 16 | (Y & 255) << 8 | 0x40;
                    }));
  qmtest::WriteFile(Rle, qmtest::RunLengthRowsBmp(2048, 1152, [](uint32_t Y) { return uint8_t(Y / 5); }));
  using TPixels = std::vector<std::pair<std::pair<int, int>, std::string>>;  // (x, y) and its colour
  const struct {
    std::filesystem::path In;
    std::string Listed;  // the lines of pdfimages -list that matter
    TPixels Image, Mask;
  } Cases[] = {
      {Png,
       "image 2048 2048 rgb 3 8 image|smask 2048 2048 gray 1 8 image",
       {{{0, 0}, "srgb(0,0,0)"}, {{300, 700}, "srgb(37,87,62)"}, {{2047, 2047}, "srgb(255,255,255)"}},
       {{{0, 0}, "gray(0)"}, {{300, 700}, "gray(87)"}, {{2047, 2047}, "gray(255)"}}},
      {Plain,
       "image 2048 1600 rgb 3 8 image",
       {{{0, 0}, "srgb(0,0,64)"}, {{300, 700}, "srgb(44,188,64)"}, {{0, 1599}, "srgb(0,63,64)"}},
       {}},
      {Rle,
       "image 2048 1152 rgb 3 8 image",
       {{{0, 0}, "srgb(0,0,0)"}, {{5, 1151}, "srgb(230,230,230)"}, {{2047, 640}, "srgb(128,128,128)"}},
       {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.In.string());
    const auto Out = Dir / "out.pdf";
    std::filesystem::remove(Out);
    const auto R = qmtest::QmWithinBudget(kBudget, {"imagepage", Out.string(), C.In.string()});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    // The columns that matter, one listed image a line.
    std::string Listed;
    std::istringstream Lines(qmtest::Run({"pdfimages", "-list", Out.string()}).out);
    for (std::string Line; std::getline(Lines, Line);) {
      std::istringstream Words(Line);
      std::vector<std::string> W{std::istream_iterator<std::string>(Words), {}};
      if (W.size() < 9 || W[0] != "1") continue;
      Listed += std::string(Listed.empty() ? "" : "|") + W[2] + " " + W[3] + " " + W[4] + " " + W[5] + " " + W[6] +
                " " + W[7] + " " + W[8];
    }
    EXPECT_EQ(Listed, C.Listed);
    for (const auto& F : std::filesystem::directory_iterator(Dir.path()))
      if (F.path().filename().string().rfind("img-", 0) == 0) std::filesystem::remove(F.path());
    ASSERT_EQ(qmtest::Run({"pdfimages", "-png", Out.string(), (Dir / "img").string()}).exitCode, 0);
    for (const auto& [At, Colour] : C.Image)
      EXPECT_EQ(qmtest::PixelOf((Dir / "img-000.png").string(), At.first, At.second), Colour);
    for (const auto& [At, Colour] : C.Mask)
      EXPECT_EQ(qmtest::PixelOf((Dir / "img-001.png").string(), At.first, At.second), Colour);
  }
  // The PNG's compressed rows outgrow 2 MB as they come; the run-length bitmap is refused whole.
  for (const auto& [In, Budget] : {std::pair{Png, 2}, std::pair{Rle, 8}}) {
    const auto Refused = qmtest::QmWithinBudget(Budget, {"imagepage", (Dir / "refused.pdf").string(), In.string()});
    EXPECT_EQ(Refused.exitCode, 1);
    EXPECT_NE(Refused.err.find("above the image budget of " + std::to_string(Budget) + " MB"), std::string::npos)
        << Refused.err;
    EXPECT_FALSE(std::filesystem::exists(Dir / "refused.pdf"));
  }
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
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");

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
