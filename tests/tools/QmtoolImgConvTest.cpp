#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/JsonReader.h"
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
