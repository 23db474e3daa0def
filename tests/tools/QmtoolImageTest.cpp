#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdfbase/codecs/Flate.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::Corpus;

}  // namespace

TEST(QmtoolImage, JBIG2WithGlobalsMatchesJbig2dec) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("jbig2dec")) GTEST_SKIP() << "qpdf or jbig2dec missing";
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  qmtest::TempDir dir;
  std::string file = Corpus("pdf/images/pikepdf-jbig2global.pdf");
  // Object 17 is the page image, object 22 its globals (stored compressed in the file).
  auto data = qmtest::Run({"qpdf", "--show-object=17", "--raw-stream-data", file}, 60);
  auto globals = qmtest::Run({"qpdf", "--show-object=22", "--filtered-stream-data", file}, 60);
  ASSERT_EQ(data.exitCode, 0) << data.err;
  ASSERT_EQ(globals.exitCode, 0) << globals.err;
  qmtest::WriteFile(dir / "d.jb2", data.out);
  qmtest::WriteFile(dir / "g.jb2", globals.out);
  auto ref = qmtest::Run({"jbig2dec", "-q", "-t", "pbm", "-o", (dir / "ref.pbm").string(), "-e",
                          (dir / "g.jb2").string(), (dir / "d.jb2").string()},
                         120);
  if (!qmtest::OracleAnswered("jbig2dec", ref)) GTEST_SKIP() << "jbig2dec gave no answer";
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
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus PDFs");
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

namespace {

// A one-page PDF whose object 4 is a 2 x 1 RGB image with the 2 x 1 grey soft mask object 5.
std::string MaskedImagePdf() {
  using namespace std::string_literals;
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Resources << /XObject << /Im1 4 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/SMask 5 0 R /Length 6 >>\nstream\n\xFF\x00\x00\x00\x00\xFF\nendstream"s,
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Decode [ 1 0 ] /Length 2 >>\nstream\n\x00\xC0\nendstream"s,
  };
  return qmtest::PdfFromObjects(objects);
}

}  // namespace

TEST(QmtoolImage, PngCarriesTheMaskAsAlphaAndRawGivesTheSamples) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("convert")) GTEST_SKIP() << "qpdf or ImageMagick missing";
  qmtest::TempDir dir;
  const auto file = dir / "masked.pdf";
  qmtest::WriteFile(file, MaskedImagePdf());
  ASSERT_EQ(qmtest::QpdfFileComplaint(file), "");

  auto r = qmtest::Run({qmtest::QmTool(), "image", file.string(), "4", (dir / "i.png").string()}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rgba = qmtest::Run({"convert", (dir / "i.png").string(), "rgba:-"}, 60);
  ASSERT_EQ(rgba.exitCode, 0);
  // The mask's Decode [1 0] turns its samples 0 and 192 into alpha 255 and 63.
  EXPECT_EQ(rgba.out, std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x3F", 8));

  r = qmtest::Run({qmtest::QmTool(), "image", "--raw", file.string(), "4", (dir / "i.pnm").string()}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qmtest::ReadFile(dir / "i.pnm"), std::string("P6\n2 1\n255\n\xFF\x00\x00\x00\x00\xFF", 17));
}

TEST(QmtoolImage, ImageAndMaskMeetAtTheLargerSize) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("identify")) GTEST_SKIP() << "qpdf or ImageMagick missing";
  using namespace std::string_literals;
  qmtest::TempDir dir;
  const auto file = dir / "sizes.pdf";
  // A 1 x 1 image under a 100 x 80 soft mask, and a 50 x 50 image under a 20 x 20 mask.
  qmtest::WriteFile(
      file, qmtest::PdfFromObjects({
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>",
                "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R "
                "/Length 3 >>\nstream\n\x10\x20\x30\nendstream"s,
                "<< /Subtype /Image /Width 100 /Height 80 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 8000 "
                ">>\nstream\n" +
                    std::string(8000, '\x80') + "\nendstream",
                "<< /Subtype /Image /Width 50 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 7 0 R "
                "/Length 2500 >>\nstream\n" +
                    std::string(2500, '\x40') + "\nendstream",
                "<< /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 400 "
                ">>\nstream\n" +
                    std::string(400, '\xFF') + "\nendstream",
            }));
  ASSERT_EQ(qmtest::QpdfFileComplaint(file), "");
  for (const auto& [object, size] : {std::pair{"4", "100x80"}, std::pair{"6", "50x50"}}) {
    const auto out = dir / (std::string(object) + ".png");
    auto r = qmtest::Run({qmtest::QmTool(), "image", file.string(), object, out.string()}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qmtest::Run({"identify", "-format", "%wx%h", out.string()}, 60).out, size);
  }
}

TEST(QmtoolImage, EncryptedFilesDecodeThroughTheDocument) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  qmtest::TempDir dir;
  const std::string file = Corpus("pdf/encrypted/qpdf-encrypted-with-images.pdf");
  auto r = qmtest::Run({qmtest::QmTool(), "image", "--raw", file, "9", (dir / "e.pnm").string()}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qmtest::ReadFile(dir / "e.pnm").rfind("P6\n185 200\n255\n", 0), 0u);
}

namespace {

// A one-page PDF whose object 4 is a Side x Side 1-bit image of Data under the entries Filter.
std::string OneBitImagePdf(uint32_t Side, const std::string& Filter, const std::string& Data) {
  const std::string S = std::to_string(Side);
  return qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>",
                                 "<< /Type /XObject /Subtype /Image /Width " + S + " /Height " + S +
                                     " /ColorSpace /DeviceGray /BitsPerComponent 1 " + Filter + " /Length " +
                                     std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream"});
}

// Rows of Side white pixels coded against white rows above them in two-dimensional fax coding, one
// bit each (a vertical step of 0 to the row's end).
std::string WhiteFaxRows(uint32_t Side) { return std::string(Side / 8, '\xFF'); }

// A JBIG2 page of Side x Side pixels, all white: its page information, one generic region coded as
// white fax rows, and the end of the page.
std::string WhiteJbig2Page(uint32_t Side) {
  const auto U32 = [](uint32_t V) { return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; };
  const auto Segment = [&](uint32_t Number, char Type, const std::string& Data) {
    return U32(Number) + std::string{Type, 0, 1} + U32(uint32_t(Data.size())) + Data;
  };
  const std::string Page = U32(Side) + U32(Side) + U32(0) + U32(0) + std::string(3, '\0');
  const std::string Region =
      U32(Side) + U32(Side) + U32(0) + U32(0) + std::string(1, '\0') + "\x01" + WhiteFaxRows(Side);
  return Segment(0, 48, Page) + Segment(1, 38, Region) + Segment(2, 49, "");
}

}  // namespace

// A 1-bit picture goes to a PNG of 8-bit RGB a row at a time: no 24-bit copy of it is made, so the
// image budget bounds every block the road takes even where that copy would be three times past it.
// Through Flate (rows of a pattern), fax coding and JBIG2 (white), the pixels as the page shows them.
TEST(QmtoolImage, OneBitPicturesGoToPngWithoutAColourCopy) {
  if (!qmtest::HaveTool("identify") || !qmtest::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  qmtest::TempDir dir;
  const uint32_t Side = 2048;  // 512 KB a bit a pixel, 12 MB at 24 bits
  std::string rows;
  for (uint32_t y = 0; y < Side; ++y) rows += std::string(Side / 8, y % 3 == 0 ? '\xFF' : '\x0F');
  const struct {
    const char* Name;
    std::string Pdf;
    bool Pattern;
  } cases[] = {
      {"flate", OneBitImagePdf(Side, "/Filter /FlateDecode", pdfbase::FlateCompress(rows)), true},
      {"fax",
       OneBitImagePdf(Side, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2048 /Rows 2048 >>",
                      WhiteFaxRows(Side)),
       false},
      {"jbig2", OneBitImagePdf(Side, "/Filter /JBIG2Decode", WhiteJbig2Page(Side)), false},
  };
  const auto Grey = [](const std::string& Text, int V) {
    const std::string v = std::to_string(V);
    return Text == "srgb(" + v + "," + v + "," + v + ")" || Text == "gray(" + v + ")";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(qmtest::QpdfComplaint(c.Pdf), "");
    const auto file = dir / (std::string(c.Name) + ".pdf"), out = dir / (std::string(c.Name) + ".png");
    qmtest::WriteFile(file, c.Pdf);
    const auto r = qmtest::QmInBlocksWithinBudget(4, {"image", file.string(), "4", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qmtest::Run({"identify", "-format", "%w %h", out.string()}).out, "2048 2048");
    // Rows 3k white; the others black in their first four columns of eight.
    const std::vector<std::pair<int, int>> at = {{0, 0}, {0, 1}, {4, 1}, {2042, 2045}, {2044, 2045}, {2047, 2046}};
    const std::vector<std::string> colours = qmtest::PixelsOf(out.string(), at);
    for (size_t i = 0; i < at.size(); ++i) {
      const auto [x, y] = at[i];
      const bool White = !c.Pattern || y % 3 == 0 || x % 8 >= 4;
      EXPECT_TRUE(Grey(colours[i], White ? 255 : 0)) << x << "," << y << ": " << colours[i];
    }
  }
}
