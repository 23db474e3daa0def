#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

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

// A grey PNG of Side x Side, all black, deflated a row at a time (the rows are never whole here).
std::string BlackPng(uint32_t Side) {
  const auto Chunk = [](const char* Type, const std::string& Data) {
    std::string C;
    for (int I = 3; I >= 0; --I) C += char(Data.size() >> (8 * I));
    const std::string Body = std::string(Type, 4) + Data;
    const uint32_t Crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), uInt(Body.size())));
    C += Body;
    for (int I = 3; I >= 0; --I) C += char(Crc >> (8 * I));
    return C;
  };
  std::string Header;
  for (uint32_t V : {Side, Side})
    for (int I = 3; I >= 0; --I) Header += char(V >> (8 * I));
  Header += std::string{8, 0, 0, 0, 0};
  z_stream Z{};
  EXPECT_EQ(deflateInit(&Z, 9), Z_OK);
  std::string Row(Side + 1, '\0'), Out, Block(1 << 16, '\0');
  for (uint32_t Y = 0; Y <= Side; ++Y) {
    const bool Last = Y == Side;
    Z.next_in = reinterpret_cast<Bytef*>(Row.data());
    Z.avail_in = Last ? 0 : uInt(Row.size());
    do {
      Z.next_out = reinterpret_cast<Bytef*>(Block.data());
      Z.avail_out = uInt(Block.size());
      deflate(&Z, Last ? Z_FINISH : Z_NO_FLUSH);
      Out.append(Block.data(), Block.size() - Z.avail_out);
    } while (Z.avail_out == 0);
  }
  deflateEnd(&Z);
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", Header) + Chunk("IDAT", Out) + Chunk("IEND", "");
}

}  // namespace

// Pictures of a few bytes that claim the pixel limit (16384 x 16384): every road that would hold
// one whole refuses it with the byte budget's message before decoding (a JPEG file to a BMP file
// goes a band of rows at a time, and is left to its own tests).
TEST(QmtoolImgConv, PicturesAtThePixelLimitKeepToTheByteBudget) {
  qmtest::TempDir dir;
  const uint32_t Side = 16384;
  const std::string rle8 = (dir / "rle8.bmp").string(), rle4 = (dir / "rle4.bmp").string();
  qmtest::WriteFile(rle8, qmtest::RunLengthBmp(Side, false));
  qmtest::WriteFile(rle4, qmtest::RunLengthBmp(Side, true));
  const std::string png = (dir / "black.png").string();
  qmtest::WriteFile(png, BlackPng(Side));
  // An 8 x 8 JPEG whose frame header then claims the limit.
  std::string small = "BM";
  qmtest::PutLe32(small, 54 + 8 * 24);
  qmtest::PutLe32(small, 0);
  qmtest::PutLe32(small, 54);
  for (uint32_t V : {40u, 8u, 8u}) qmtest::PutLe32(small, V);
  small += std::string{1, 0, 24, 0};
  for (uint32_t V : {0u, 8u * 24, 2835u, 2835u, 0u, 0u}) qmtest::PutLe32(small, V);
  small += std::string(8 * 24, '\x80');
  qmtest::WriteFile(dir / "small.bmp", small);
  ASSERT_EQ(
      qmtest::Run({qmtest::QmTool(), "imgconv", (dir / "small.bmp").string(), (dir / "small.jpg").string()}).exitCode,
      0);
  std::string jpeg = qmtest::ReadFile(dir / "small.jpg");
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const uint8_t marker = uint8_t(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg.replace(at + 5, 4, std::string{char(Side >> 8), char(Side & 0xFF), char(Side >> 8), char(Side & 0xFF)});
      break;
    }
    at += 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
  }
  const std::string big = (dir / "big.jpg").string();
  qmtest::WriteFile(big, jpeg);
  const std::string budget = "16384 x 16384 pixels need ";
  const std::string above = " MB, above the image budget of 512 MB";
  for (const std::string& in : {rle8, rle4, png, big})
    for (const char* ext : {"png", "tif", "jpg", "gif"}) {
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
