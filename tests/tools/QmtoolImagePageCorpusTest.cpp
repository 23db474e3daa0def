// qmtool imagepage on every corpus image: a page that passes qpdf --check and, drawn at the image's
// own resolution (mutool draw), shows what ImageMagick decodes from the file (the fidelity metric), or a refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/Fidelity.h"
#include "tests/support/ImagePageOracles.h"
#include "tests/support/JsonReader.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

// ImageMagick's first frame on white (as a page shows an image with alpha), point-sampled to the
// rendering's size where the image's two resolutions differ. Nothing when it fails, and then what it
// said in Said.
std::optional<qmtest::RgbImage> Decoded(std::string& Said, const std::filesystem::path& Image, int32_t W = 0,
                                        int32_t H = 0) {
  std::vector<std::string> Argv = {
      "convert", Image.string() + "[0]", "-background", "white", "-alpha", "remove", "-alpha", "off", "-depth", "8"};
  if (W > 0) Argv.insert(Argv.end(), {"-sample", std::to_string(W) + "x" + std::to_string(H) + "!"});
  Argv.push_back("ppm:-");
  const auto R = qmtest::RunCached(Argv, 120);
  if (R.exitCode != 0) {
    Said = "exit " + std::to_string(R.exitCode) + ": " + R.err.substr(0, 2000);
    return std::nullopt;
  }
  return qmtest::ReadPnm(R.out);
}

// Files whose resolution both converters read from the same field: PNGs with pHYs, TIFFs, and JPEGs
// with a JFIF density in inches or centimetres.
bool ResolutionInCommon(const std::filesystem::path& F, const std::string& Bytes) {
  const std::string Ext = F.extension().string();
  if (Ext == ".png") return Bytes.find("pHYs") < Bytes.find("IDAT");
  if (Ext == ".tif" || Ext == ".tiff") return true;
  return Bytes.size() > 14 && Bytes.compare(0, 4, "\xFF\xD8\xFF\xE0") == 0 &&
         Bytes.compare(6, 5, std::string("JFIF\0", 5)) == 0 && (Bytes[13] == 1 || Bytes[13] == 2) &&
         F.filename() != "pillow-jfif_unit_cm.jpg";  // mutool's floor: 1 x 2 per cm
}

// The first page's size that pdfinfo reports, in points.
bool PageSize(const std::filesystem::path& Pdf, double& W, double& H) {
  const auto R = qmtest::Run({"pdfinfo", Pdf.string()});
  const size_t At = R.out.find("Page size:");
  return R.exitCode == 0 && At != std::string::npos &&
         std::sscanf(R.out.c_str() + At, "Page size: %lf x %lf", &W, &H) == 2;
}

}  // namespace

TEST(QmtoolImagePageCorpus, EveryImageIsAPageOrARefusal) {
  std::vector<std::filesystem::path> Files;
  for (const char* Kind : {"bmp", "jpeg", "png", "tiff"})
    for (const auto& F : qmtest::CorpusFiles(std::string("img/") + Kind, "")) Files.push_back(F);
  if (Files.empty()) QM_SKIP_CORPUS("img");
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("mutool") || !qmtest::HaveTool("convert") ||
      !qmtest::HaveTool("pdfinfo"))
    GTEST_SKIP() << "needs qpdf, mutool and convert";
  qmtest::TempDir Dir;
  std::mutex Lock;
  int Pages = 0, Refused = 0, Excepted = 0, SizesCompared = 0, Drawn = 0;
  std::string ConvertSaid;  // what convert last said where it decoded nothing
  qmtest::ForEachInParallel(
      Files.size(),
      [&](size_t i) {
        const auto& F = Files[i];
        const std::string Name = F.filename().string();
        const auto Out = Dir / (std::to_string(i) + ".pdf");
        const auto R = qmtest::Qm({"imagepage", Out.string(), F.string()}, 300);
        std::unique_lock<std::mutex> Guard(Lock);
        ASSERT_TRUE(R.exitCode == 0 || R.exitCode == 1) << Name << ": " << R.err;
        if (R.exitCode == 1) {
          EXPECT_EQ(R.err.rfind("qmtool: [TPDFSimple.CreatePageFromImage]..", 0), 0u) << Name << ": " << R.err;
          EXPECT_FALSE(std::filesystem::exists(Out)) << Name;
          ++Refused;
          return;
        }
        ++Pages;
        EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "") << Name;
        qmtest::JsonValue V;
        ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
        const double PW = V["sizes"][0][0].number, PH = V["sizes"][0][1].number;
        Guard.unlock();
        double MW = 0, MH = 0;
        const auto Theirs = Dir / (std::to_string(i) + ".mutool.pdf");
        const bool Compare = ResolutionInCommon(F, qmtest::ReadFile(F)) &&
                             qmtest::Run({"mutool", "convert", "-o", Theirs.string(), F.string()}, 60).exitCode == 0 &&
                             PageSize(Theirs, MW, MH);
        std::filesystem::path Source = F;
        if (F.extension() == ".png") {
          Source = Dir / (std::to_string(i) + ".png");
          qmtest::WriteFile(Source, qmtest::WithoutColourChunks(qmtest::ReadFile(F)));
        }
        std::string Said;
        auto Image = Decoded(Said, Source);
        std::optional<qmtest::RgbImage> Page;
        if (Image && PW > 0 && PH > 0) {
          // mutool draws an image pixel for pixel at a resolution that makes one pixel of the page one
          // of the image (pdftoppm smooths it even there; mutool's own -w and -h resample).
          char Dpi[32];
          std::snprintf(Dpi, sizeof Dpi, "%.6f", Image->width * 72 / PW);
          const auto P = qmtest::RunCached(
              {"mutool", "draw", "-q", "-c", "rgb", "-r", Dpi, "-F", "pnm", "-o", "-", Out.string(), "1"}, 120);
          // The page is ours: mutool must draw it.
          if (qmtest::OracleAnswered("mutool", P)) Page = qmtest::ReadPnm(P.out);
          if (Page && std::abs(Page->height - Image->height) > 1)
            Image = Decoded(Said, Source, Page->width, Page->height);
        }
        Guard.lock();
        if (!Image && !Said.empty()) ConvertSaid = Said;
        if (Compare) {
          ++SizesCompared;
          EXPECT_NEAR(PW, MW, 0.01) << Name;
          EXPECT_NEAR(PH, MH, 0.01) << Name;
        }
        if (!Image || !Page) return;  // no reference
        ++Drawn;
        if (std::getenv("QM_IMAGEPAGE_KEEP")) {
          auto Ppm = [](const qmtest::RgbImage& I) {
            return "P6\n" + std::to_string(I.width) + " " + std::to_string(I.height) + "\n255\n" +
                   std::string(I.rgb.begin(), I.rgb.end());
          };
          const std::string Keep = std::getenv("QM_IMAGEPAGE_KEEP");
          qmtest::WriteFile(Keep + "/" + Name + ".page.ppm", Ppm(*Page));
          qmtest::WriteFile(Keep + "/" + Name + ".image.ppm", Ppm(*Image));
        }
        const auto Result = qmtest::CompareRenderings(*Page, *Image);
        const auto Known = qmtest::ImagePageExceptions().find(Name);
        if (Known != qmtest::ImagePageExceptions().end()) {
          ++Excepted;
          if (Result.passes) std::printf("%s now passes (listed: %s)\n", Name.c_str(), Known->second.c_str());
          return;
        }
        EXPECT_TRUE(Result.passes) << Name << ": " << qmtest::Percent(Result.share) << " unmatched " << Result.why
                                   << " (" << Page->width << "x" << Page->height << " vs " << Image->width << "x"
                                   << Image->height << ")";
      },
      3);
  std::printf("%d pages, %d refused, %d listed exceptions, %d sizes as mutool convert's\n", Pages, Refused, Excepted,
              SizesCompared);
  EXPECT_GT(Pages, 100);
  // A picture ImageMagick cannot read is no reference, nor one mutool makes no page of; none of the
  // corpus read is no check.
  if (Pages > 0 && Drawn == 0)
    qmtest::OracleGaveNoAnswer("convert", "it decoded no corpus picture that became a page; last " + ConvertSaid);
  if (Pages > 0 && SizesCompared == 0)
    qmtest::OracleGaveNoAnswer("mutool", "its convert made no page of a corpus picture");
}

namespace {

double Psnr(const qmtest::RgbImage& A, const qmtest::RgbImage& B) {
  double Sum = 0;
  for (size_t I = 0; I < A.rgb.size(); ++I) Sum += (double(A.rgb[I]) - B.rgb[I]) * (double(A.rgb[I]) - B.rgb[I]);
  return Sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(A.rgb.size()) / Sum);
}

}  // namespace

// JPEG-compressed TIFFs (RGB, YCbCr subsampled, strips and tiles, with alpha, old-style): the page drawn by a
// PDF reader at the picture's own resolution shows tiff2rgba's colours.
TEST(QmtoolImagePageCorpus, JpegTiffPagesShowTheirColours) {
  if (!qmtest::HaveTool("mutool") || !qmtest::HaveTool("tiff2rgba") || !qmtest::HaveTool("convert"))
    GTEST_SKIP() << "needs mutool, tiff2rgba and convert";
  const char* const Names[] = {"commons-imaging-TestJpegCMYK.tiff", "libtiffpic-quad-jpeg.tif", "pillow-hopper_jpg.tif",
                               "pdfcpu-multipage.tif", "pillow-tiff_tiled_ycbcr_jpeg_2x2_sampling.tif"};
  qmtest::TempDir Dir;
  int Compared = 0;
  for (const char* Name : Names) {
    SCOPED_TRACE(Name);
    const auto F = qmtest::CorpusDir() / "img/tiff" / Name;
    if (!std::filesystem::exists(F)) continue;
    const auto Pdf = Dir / (std::string(Name) + ".pdf"), Rgba = Dir / (std::string(Name) + ".rgba.tif");
    const auto R = qmtest::Qm({"imagepage", Pdf.string(), F.string()});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Pdf), "");
    ASSERT_EQ(qmtest::Run({"tiff2rgba", "-c", "none", F.string(), Rgba.string()}).exitCode, 0);
    const auto Want = qmtest::ReadPnm(qmtest::Run({"convert", Rgba.string() + "[0]", "-background", "white", "-alpha",
                                                   "remove", "-alpha", "off", "-depth", "8", "ppm:-"})
                                          .out);
    ASSERT_TRUE(Want);
    qmtest::JsonValue V;
    ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
    char Dpi[32];
    std::snprintf(Dpi, sizeof Dpi, "%.6f", Want->width * 72 / V["sizes"][0][0].number);
    const auto Page = qmtest::ReadPnm(
        qmtest::Run({"mutool", "draw", "-q", "-c", "rgb", "-r", Dpi, "-F", "pnm", "-o", "-", Pdf.string(), "1"}, 120)
            .out);
    ASSERT_TRUE(Page);
    ASSERT_EQ(Page->width, Want->width);
    ASSERT_EQ(Page->height, Want->height);
    EXPECT_GE(Psnr(*Page, *Want), 40.0);
    ++Compared;
  }
  if (Compared == 0) QM_SKIP_CORPUS("img/tiff");
}
