#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/JpegFixtures.h"
#include "tests/support/JsonReader.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::Corpus;

}  // namespace

TEST(QmtoolImgConv, ConvertsAndReportsTheInput) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  qmtest::TempDir dir;
  std::string in = Corpus("img/png/pngsuite-basn2c08.png");
  struct Case {
    std::string Ext;
    std::vector<std::string> Extra;
  } cases[] = {{"png", {"--dpi", "300"}}, {"gif", {}}, {"jpg", {"--quality", "80", "--dpi", "300"}},
               {"tif", {"--dpi", "300"}}, {"jp2", {}}, {"bmp", {"--dpi", "300"}}};
  for (const Case& c : cases) {
    std::string out = (dir / ("o." + c.Ext)).string();
    std::vector<std::string> argv = {qmtest::QmTool(), "imgconv", in, out};
    argv.insert(argv.end(), c.Extra.begin(), c.Extra.end());
    auto r = qmtest::Run(argv, 120);
    ASSERT_EQ(r.exitCode, 0) << c.Ext << r.err;
    EXPECT_EQ(r.out, "{\"width\":32,\"height\":32,\"bitDepth\":8,\"dpiX\":96,\"dpiY\":96,\"pages\":1}\n");
    if (qmtest::HaveTool("identify")) {
      auto id = qmtest::RunCached({"identify", "-units", "PixelsPerInch", "-format", "%w %h %x", out});
      EXPECT_EQ(id.exitCode, 0) << c.Ext;
      EXPECT_EQ(id.out.substr(0, 5), "32 32") << c.Ext;
      if (!c.Extra.empty() && c.Extra.back() == "300") {
        EXPECT_NE(id.out.find("300"), std::string::npos) << id.out;
      }
    }
  }
  if (qmtest::HaveTool("pngcheck")) {
    auto pc = qmtest::RunCached({"pngcheck", "-v", (dir / "o.png").string()});
    EXPECT_EQ(pc.exitCode, 0);
    EXPECT_NE(pc.out.find("11812x11812 pixels/meter"), std::string::npos) << pc.out;
  }
  if (qmtest::HaveTool("opj_dump")) {
    auto d = qmtest::RunCached({"opj_dump", "-i", (dir / "o.jp2").string()});
    EXPECT_EQ(d.exitCode, 0);
  }
  auto g4 = qmtest::Run({qmtest::QmTool(), "imgconv", in, (dir / "g4.tif").string(), "--g4"});
  ASSERT_EQ(g4.exitCode, 0) << g4.err;
  if (qmtest::HaveTool("tiffinfo")) {
    auto ti = qmtest::RunCached({"tiffinfo", (dir / "g4.tif").string()});
    EXPECT_NE(ti.out.find("CCITT Group 4"), std::string::npos) << ti.out;
    EXPECT_NE(ti.out.find("Bits/Sample: 1"), std::string::npos) << ti.out;
  }
}

TEST(QmtoolImgConv, TIFFPagesAndUnreadableInput) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  qmtest::TempDir dir;
  std::string three = (dir / "three.tif").string();
  ASSERT_EQ(qmtest::Run({"convert", "-size", "5x4", "xc:red", "-size", "6x4", "xc:green", "-size", "7x4", "xc:blue",
                         "-compress", "lzw", three})
                .exitCode,
            0);
  auto r = qmtest::Run({qmtest::QmTool(), "imgconv", three, (dir / "p.png").string(), "--page", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"width\":7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pages\":3"), std::string::npos) << r.out;
  auto past = qmtest::Run({qmtest::QmTool(), "imgconv", three, (dir / "p.png").string(), "--page", "4"});
  EXPECT_EQ(past.exitCode, 1);
  qmtest::WriteFile(dir / "junk.png", "\x89PNG\r\n\x1a\nnothing else");
  auto bad = qmtest::Run({qmtest::QmTool(), "imgconv", (dir / "junk.png").string(), (dir / "o.png").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_FALSE(bad.err.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
}

// A sample of the corpus through the whole tool (the codec tests read every file in process).
TEST(QmtoolImgConv, CorpusSampleEndsCleanly) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  qmtest::TempDir dir;
  int converted = 0;
  size_t n = 0;
  for (const char* sub : {"img/png", "img/gif", "img/jpeg", "img/tiff", "img/bmp"}) {
    for (const auto& f : qmtest::CorpusFiles(sub, "")) {
      if (n++ % 6 != 0) continue;
      auto r = qmtest::Run({qmtest::QmTool(), "imgconv", f.string(), (dir / "o.png").string()}, 60);
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << f << " " << r.err;
      EXPECT_FALSE(r.timedOut) << f;
      if (r.exitCode == 0) ++converted;
    }
  }
  EXPECT_GT(converted, 25);
}

// Files shorter than their headers claim, or claiming sizes past the limits, end cleanly: an error,
// or a picture whose missing rows are the same on every run (the decoder writes rows it never
// clears first).
TEST(QmtoolImgConv, FilesShorterThanTheyClaim) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  qmtest::TempDir dir;
  const std::string jpg = qmtest::ReadFile(Corpus("img/jpeg/oiio-tahoe-gps.jpg"));
  ASSERT_GT(jpg.size(), 4000u);
  auto bmpRun =
      qmtest::Run({qmtest::QmTool(), "imgconv", Corpus("img/jpeg/oiio-tahoe-gps.jpg"), (dir / "whole.bmp").string()});
  ASSERT_EQ(bmpRun.exitCode, 0) << bmpRun.err;
  const std::string bmp = qmtest::ReadFile(dir / "whole.bmp");
  std::string huge = jpg;
  size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge.replace(sof + 5, 4, "\xFF\xDC\xFF\xDC");
  std::string bigBmp = bmp;
  bigBmp.replace(18, 8, std::string("\x60\xEA\x00\x00\x60\xEA\x00\x00", 8));
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"cut.jpg", jpg.substr(0, jpg.size() / 3)},
      {"headers.jpg", jpg.substr(0, jpg.find("\xFF\xDA") + 20)},
      {"huge.jpg", huge},
      {"cut.bmp", bmp.substr(0, bmp.size() / 2)},
      {"huge.bmp", bigBmp.substr(0, 4096)},
  };
  // Into a BMP and a JPEG: JPEG to BMP and BMP to JPEG go row by row between the files.
  for (const auto& c : cases)
    for (const char* out : {"o.bmp", "o.jpg"}) {
      qmtest::WriteFile(dir / c.Name, c.Bytes);
      std::string first;
      for (int run = 0; run < 2; ++run) {
        auto r = qmtest::Run({qmtest::QmTool(), "imgconv", (dir / c.Name).string(), (dir / out).string()}, 60);
        EXPECT_FALSE(r.timedOut) << c.Name;
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.Name << " " << r.err;
        if (r.exitCode == 1) {
          EXPECT_FALSE(r.err.empty()) << c.Name;
          EXPECT_FALSE(std::filesystem::exists(dir / out)) << c.Name;
          for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "whole.bmp" ||
                        std::any_of(std::begin(cases), std::end(cases), [&](const auto& k) { return n == k.Name; }))
                << "left behind: " << n;
          }
          break;
        }
        std::string bytes = qmtest::ReadFile(dir / out);
        std::filesystem::remove(dir / out);
        if (run == 0)
          first = bytes;
        else
          EXPECT_EQ(bytes, first) << c.Name;
      }
    }
}

// A pipe tells no size before its end: its bytes are read to the end and converted as the file's
// are; an empty pipe is no picture.
TEST(QmtoolImgConv, ReadsAPipeToItsEnd) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  qmtest::TempDir dir;
  // A BMP or JPEG read from a pipe goes through a bitmap; from a file into a JPEG or BMP file, row by row.
  for (const char* Name :
       {"img/jpeg/oiio-tahoe-gps.jpg", "img/png/pngsuite-basn2c08.png", "img/bmp/bmpsuite-b-shortfile.bmp",
        "img/tiff/commons-imaging-1pagefax.tif", "img/jpeg/opf-Neddy_Flyer_ft_HeatherRyan.jpg",
        "img/bmp/bmpsuite-g-rgb16-565.bmp", "img/bmp/bmpsuite-g-pal8topdown.bmp"})
    for (const std::string ext : {".png", ".bmp", ".jpg"}) {
      const std::string in = Corpus(Name);
      const std::string file = (dir / ("file" + ext)).string(), piped = (dir / ("piped" + ext)).string();
      auto direct = qmtest::Run({qmtest::QmTool(), "imgconv", in, file}, 120);
      ASSERT_EQ(direct.exitCode, 0) << Name << direct.err;
      auto through = qmtest::Run(
          {"sh", "-c", "cat \"$1\" | \"$2\" imgconv /dev/stdin \"$3\"", "sh", in, qmtest::QmTool(), piped}, 120);
      ASSERT_EQ(through.exitCode, 0) << Name << through.err;
      EXPECT_EQ(through.out, direct.out) << Name;
      EXPECT_TRUE(qmtest::ReadFile(piped) == qmtest::ReadFile(file)) << Name;
    }
  auto empty = qmtest::Run({"sh", "-c", "\"$1\" imgconv /dev/stdin \"$2\" < /dev/null", "sh", qmtest::QmTool(),
                            (dir / "empty.png").string()});
  EXPECT_EQ(empty.exitCode, 1) << empty.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

namespace {

// An 8 x 8 JPEG made by the tool whose frame header then claims Side x Side, written to Path.
bool ClaimingJpeg(const qmtest::TempDir& Dir, uint32_t Side, const std::string& Path) {
  qmtest::WriteFile(Dir / "small.bmp", qmtest::PlainBmp(8, 8, [](uint32_t, uint32_t) { return 0x808080u; }));
  if (qmtest::Qm({"imgconv", (Dir / "small.bmp").string(), (Dir / "small.jpg").string()}).exitCode != 0) return false;
  std::string jpeg = qmtest::ReadFile(Dir / "small.jpg");
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const uint8_t marker = uint8_t(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg.replace(at + 5, 4, std::string{char(Side >> 8), char(Side & 0xFF), char(Side >> 8), char(Side & 0xFF)});
      qmtest::WriteFile(Path, jpeg);
      return true;
    }
    at += 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
  }
  return false;
}

}  // namespace

// Pictures of a few bytes that claim the pixel limit (16384 x 16384): every road that would hold
// one whole refuses it with the byte budget's message before decoding (the roads that go a row or a
// band at a time, a PNG or JPEG file to a TIFF, BMP, PNG or JPEG file, are left to their own tests).
TEST(QmtoolImgConv, PicturesAtThePixelLimitKeepToTheByteBudget) {
  qmtest::TempDir dir;
  const uint32_t Side = 16384;
  const std::string rle8 = (dir / "rle8.bmp").string(), rle4 = (dir / "rle4.bmp").string();
  qmtest::WriteFile(rle8, qmtest::RunLengthBmp(Side, false));
  qmtest::WriteFile(rle4, qmtest::RunLengthBmp(Side, true));
  const std::string png = (dir / "black.png").string();
  qmtest::WriteFile(png, qmtest::RowsPng(Side, Side, 0, [](uint32_t, uint8_t*) {}));
  const std::string big = (dir / "big.jpg").string();
  ASSERT_TRUE(ClaimingJpeg(dir, Side, big));
  const std::string budget = "16384 x 16384 pixels need ";
  const std::string above = " MB, above the image budget of 512 MB";
  const struct {
    std::string In;
    std::vector<const char*> Outputs;  // held whole on their roads
  } wholes[] = {{rle8, {"png", "tif", "jpg", "gif"}},
                {rle4, {"png", "tif", "jpg", "gif"}},
                {png, {"gif"}},
                {big, {"jpg", "gif"}}};
  for (const auto& [in, outputs] : wholes)
    for (const char* ext : outputs) {
      SCOPED_TRACE(in + " to " + ext);
      const std::string out = (dir / (std::string("o.") + ext)).string();
      auto r = qmtest::Run({qmtest::QmTool(), "imgconv", in, out}, 120);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find(budget), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(above), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  for (const std::string& in : {rle8, rle4, png}) {
    SCOPED_TRACE(in + " on a page");
    auto r = qmtest::Run({qmtest::QmTool(), "imagepage", (dir / "page.pdf").string(), in}, 120);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(above), std::string::npos) << r.err;
  }
  // The document's own image loader says why as well, and writes nothing (JPEG and PNG data are
  // copied there without being held whole).
  for (const std::string& in : {rle8, rle4}) {
    SCOPED_TRACE(in + " as a document");
    auto r = qmtest::Run({qmtest::QmTool(), "imagepdf", in, (dir / "image.pdf").string()}, 120);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(budget), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(above), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "image.pdf"));
  }
}

// Pictures that need twice the image budget decoded whole go into a TIFF file a row or a band at a
// time within it: the budget's own accounting lets them through where it refuses every road that
// holds them whole (a PNG or a JPEG), or counts only what is held (a run-length bitmap, whole as a
// byte a pixel), and the file has their pixels: an RGBA PNG's colours without its alpha, a
// run-length bitmap's rows in their order, a JPEG's whole frame, a TIFF page's strips read from the
// file one at a time.
TEST(QmtoolImgConv, PicturesTwiceTheBudgetGoToATiffFileWithinIt) {
  if (!qmtest::HaveTool("tiffinfo") || !qmtest::HaveTool("convert")) GTEST_SKIP() << "needs tiffinfo and convert";
  qmtest::TempDir dir;
  const std::string png = (dir / "rgba.png").string(), rle = (dir / "rle.bmp").string(),
                    jpeg = (dir / "big.jpg").string();
  qmtest::WriteFile(png, qmtest::RampsPng());
  qmtest::WriteFile(rle, qmtest::RunLengthRowsBmp(2048, 1152, [](uint32_t Y) { return uint8_t(Y / 5); }));
  ASSERT_TRUE(ClaimingJpeg(dir, 2048, jpeg));
  // The PNG's colours as a TIFF file of LZW strips a row each (the tool's own) and of plain strips
  // of 16 rows, each larger whole than the budget.
  const std::string lzw = (dir / "lzw.tif").string(), plain = (dir / "plain.tif").string();
  ASSERT_EQ(qmtest::Qm({"imgconv", png, lzw}).exitCode, 0);
  ASSERT_EQ(
      qmtest::Run({"convert", png, "-alpha", "off", "-compress", "none", "-define", "tiff:rows-per-strip=16", plain})
          .exitCode,
      0);
  const std::vector<std::pair<std::pair<int, int>, std::string>> ramps = {
      {{0, 0}, "srgb(0,0,0)"}, {{300, 700}, "srgb(37,87,62)"}, {{2047, 2047}, "srgb(255,255,255)"}};
  const struct {
    std::string In;
    int W, H;
    int Budget;           // megabytes
    std::string Refused;  // what is refused: another output at the budget, or this one below it
    std::vector<std::pair<std::pair<int, int>, std::string>> Pixels;  // (x, y) and its colour
  } cases[] = {
      {png, 2048, 2048, 9, "gif", ramps},
      {jpeg, 2048, 2048, 9, "gif", {}},
      {lzw, 2048, 2048, 9, "gif", ramps},
      {plain, 2048, 2048, 9, "gif", ramps},
      {rle,
       2048,
       1152,
       9,
       "tif",
       {{{0, 0}, "srgb(0,0,0)"}, {{5, 1151}, "srgb(230,230,230)"}, {{2047, 640}, "srgb(128,128,128)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    const std::string out = (dir / "out.tif").string();
    std::filesystem::remove(out);
    const auto r = qmtest::QmWithinBudget(c.Budget, {"imgconv", c.In, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"width\":" + std::to_string(c.W) + ",\"height\":" + std::to_string(c.H)), std::string::npos)
        << r.out;
    const auto info = qmtest::Run({"tiffinfo", out});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Image Width: " + std::to_string(c.W) + " Image Length: " + std::to_string(c.H)),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Samples/Pixel: 3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Compression Scheme: LZW"), std::string::npos) << info.out;
    for (const auto& [at, colour] : c.Pixels) EXPECT_EQ(qmtest::PixelOf(out, at.first, at.second), colour);
    // Refused, with the budget's message, before a byte is written.
    const int budget = c.Refused == "tif" ? c.Budget - 1 : c.Budget;
    const std::string other = (dir / ("refused." + c.Refused)).string();
    const auto refused = qmtest::QmWithinBudget(budget, {"imgconv", c.In, other});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.err.find("above the image budget of " + std::to_string(budget) + " MB"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(other));
  }
}

namespace {

// Pixel (X, Y) of the tiles below, squares of 64 pixels that compress well: red X / 64 x 16, green
// Y / 64 x 16, blue their sum x 8 and, with a fourth sample, alpha 255 less the green.
void Tiles(uint32_t X, uint32_t Y, uint8_t* S, bool Alpha) {
  S[0] = uint8_t(X / 64 * 16);
  S[1] = uint8_t(Y / 64 * 16);
  S[2] = uint8_t((X / 64 + Y / 64) * 8);
  if (Alpha) S[3] = uint8_t(255 - Y / 64 * 16);
}

// A Side x Side picture of the tiles as a progressive JPEG with every component at full resolution.
std::string ProgressiveJpeg(uint32_t Side) {
  const std::string File =
      qmtest::JpegFile(Side, Side, true, true, [](uint32_t X, uint32_t Y, uint8_t* S) { Tiles(X, Y, S, false); });
  EXPECT_FALSE(File.empty());
  return File;
}

// Whether "srgb(R,G,B)" is within Tolerance of each of the three.
bool NearColour(const std::string& Text, int R, int G, int B, int Tolerance) {
  int r = -1, g = -1, b = -1;
  if (std::sscanf(Text.c_str(), "srgb(%d,%d,%d)", &r, &g, &b) != 3) return false;
  return std::abs(r - R) <= Tolerance && std::abs(g - G) <= Tolerance && std::abs(b - B) <= Tolerance;
}

}  // namespace

// Interlaced PNGs and progressive JPEGs are decoded whole before their first row comes: their planes
// or coefficients are counted with the file before they are made, and so is a bitmap beside them for
// an output that takes one whole. Within the budget their rows go to a PNG, TIFF or BMP file with no
// block larger than the budget; past it they are refused with its message before a byte is written,
// through imgconv and the document's image loader alike.
TEST(QmtoolImgConv, InterlacedAndProgressivePicturesCountWhatTheirDecodersHold) {
  if (!qmtest::HaveTool("identify") || !qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  qmtest::TempDir dir;
  const uint32_t Side = 1024;  // a plane of a sample a pixel is 1 MB
  const std::string rgb = (dir / "rgb.png").string(), rgba = (dir / "rgba.png").string(),
                    jpeg = (dir / "progressive.jpg").string();
  qmtest::WriteFile(
      rgb, qmtest::InterlacedPng(Side, Side, 2, [](uint32_t X, uint32_t Y, uint8_t* S) { Tiles(X, Y, S, false); }));
  qmtest::WriteFile(
      rgba, qmtest::InterlacedPng(Side, Side, 6, [](uint32_t X, uint32_t Y, uint8_t* S) { Tiles(X, Y, S, true); }));
  qmtest::WriteFile(jpeg, ProgressiveJpeg(Side));
  const struct {
    std::string In;
    std::string Out;  // an extension for imgconv, "pdf" for imagepdf
    int Budget;       // megabytes
    bool Refused;
  } cases[] = {
      {rgb, "png", 4, false},                           // planes of 3 MB
      {rgb, "tif", 4, false},  {rgb, "gif", 6, true},   // the planes and a bitmap of 4 MB
      {rgba, "png", 4, true},                           // planes of 4 MB and the file
      {rgba, "png", 5, false}, {jpeg, "png", 5, true},  // coefficients of 6 MB
      {jpeg, "png", 7, false}, {jpeg, "bmp", 7, false},
      {jpeg, "jpg", 10, true},  // the coefficients, a bitmap of 4 MB and the file
      {rgba, "pdf", 4, true},  {rgb, "pdf", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In + " to " + c.Out + " within " + std::to_string(c.Budget) + " MB");
    const std::string out = (dir / ("out." + c.Out)).string();
    std::filesystem::remove(out);
    const auto r = c.Out == "pdf" ? qmtest::QmInBlocksWithinBudget(c.Budget, {"imagepdf", c.In, out})
                                  : qmtest::QmInBlocksWithinBudget(c.Budget, {"imgconv", c.In, out});
    if (c.Refused) {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("1024 x 1024 pixels need "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("above the image budget of " + std::to_string(c.Budget) + " MB"), std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.Out == "pdf") {
      EXPECT_EQ(qmtest::QpdfFileComplaint(out), "");
      continue;
    }
    EXPECT_EQ(qmtest::Run({"identify", "-format", "%w %h", out}).out, "1024 1024");
    if (c.Out == "png" && qmtest::HaveTool("pngcheck")) {
      const auto check = qmtest::Run({"pngcheck", out});
      EXPECT_EQ(check.exitCode, 0) << check.out;
    }
    // The JPEG's colours within its loss, the PNGs' exactly.
    const int tolerance = c.In == jpeg ? 6 : 0;
    const std::vector<std::pair<int, int>> at = {{0, 0}, {300, 700}, {1023, 1023}, {517, 3}};
    const std::vector<std::string> colours = qmtest::PixelsOf(out, at);
    for (size_t i = 0; i < at.size(); ++i) {
      uint8_t want[3];
      Tiles(uint32_t(at[i].first), uint32_t(at[i].second), want, false);
      EXPECT_TRUE(NearColour(colours[i], want[0], want[1], want[2], tolerance))
          << at[i].first << "," << at[i].second << ": " << colours[i];
    }
  }
}
