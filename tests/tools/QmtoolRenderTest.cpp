// qmtool render: the JSON a script reads, exit codes, outputs written only on success, and the PPM
// that comparisons with other renderers read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/engine/codecs/Jpeg2000Streams.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The pixel (X, Y) of a binary PPM as 0xRRGGBB; the size goes to W and H.
uint32_t PpmPixel(const std::string& Ppm, int X, int Y, int& W, int& H) {
  int maxval = 0, used = 0;
  if (std::sscanf(Ppm.c_str(), "P6 %d %d %d%n", &W, &H, &maxval, &used) != 3 || maxval != 255) return 0xFFFFFFFF;
  const size_t at = size_t(used) + 1 + (size_t(Y) * size_t(W) + size_t(X)) * 3;
  if (at + 3 > Ppm.size()) return 0xFFFFFFFF;
  auto b = [&](size_t i) { return uint32_t(uint8_t(Ppm[at + i])); };
  return b(0) << 16 | b(1) << 8 | b(2);
}

TEST(QmtoolRenderTest, WritesEachFormatAndPrintsOneJsonObject) {
  qmtest::TempDir dir;
  const auto file = dir / "page.pdf";
  // A blue rectangle on a page turned a quarter: 144 x 72 points become 72 x 144.
  qmtest::WriteFile(file, rendertest::PageFile("0 0 1 rg 0 0 72 36 re f", "/MediaBox [0 0 144 72] /Rotate 90"));
  const struct {
    const char* out;
    std::vector<std::string> options;
    int format;
  } cases[] = {{"p.ppm", {}, -1},
               {"p.bmp", {}, 0},
               {"p.png", {}, 5},
               {"p.gif", {}, 6},
               {"p.jpg", {"--quality", "90"}, 1},
               {"g.ppm", {"--gdi"}, -1},
               {"p.tif", {}, 7},
               {"g4.tif", {"--g4"}, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> argv = {qmtest::QmTool(), "render"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    for (const std::string& a : {file.string(), std::string("1"), std::string("144"), (dir / c.out).string()})
      argv.push_back(a);
    const qmtest::RunResult r = qmtest::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    qmtest::JsonValue v;
    ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
    EXPECT_TRUE(v["result"].boolean);
    EXPECT_EQ(v["format"].number, c.format);
    EXPECT_EQ(v["kind"].number, 0);
    EXPECT_EQ(v["error"].text, "");
    EXPECT_EQ(v["dpi"].number, 144);
    EXPECT_EQ(v["width"].number, 144);
    EXPECT_EQ(v["height"].number, 288);
    EXPECT_EQ(v["bytes"].number, double(fs::file_size(dir / c.out)));
  }
  if (qmtest::HaveTool("tiffinfo")) {
    // The 1-bit one is Group 4; both carry the resolution used, through whole pixels per metre.
    for (const char* name : {"p.tif", "g4.tif"}) {
      const qmtest::RunResult t = qmtest::Run({"tiffinfo", (dir / name).string()});
      EXPECT_EQ(t.exitCode, 0) << name << t.err;
      EXPECT_NE(t.out.find("Image Width: 144 Image Length: 288"), std::string::npos) << name << t.out;
      EXPECT_NE(t.out.find("Resolution: 143.993, 143.993"), std::string::npos) << name << t.out;
    }
    EXPECT_NE(qmtest::Run({"tiffinfo", (dir / "g4.tif").string()}).out.find("CCITT Group 4"), std::string::npos);
  }
  int w = 0, h = 0;
  const std::string ppm = qmtest::ReadFile(dir / "p.ppm");
  // Turned a quarter, the rectangle's corner at the origin lands at the top left.
  EXPECT_EQ(PpmPixel(ppm, 10, 10, w, h), 0x0000FFu);
  EXPECT_EQ(PpmPixel(ppm, 100, 250, w, h), 0xFFFFFFu);
  EXPECT_EQ(w, 144);
  EXPECT_EQ(h, 288);
  if (qmtest::HaveTool("pdftoppm")) {
    const qmtest::RunResult p =
        qmtest::Run({"pdftoppm", "-r", "144", "-singlefile", file.string(), (dir / "poppler").string()});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const std::string theirs = qmtest::ReadFile(dir / "poppler.ppm");
    int pw = 0, ph = 0;
    EXPECT_EQ(PpmPixel(theirs, 10, 10, pw, ph), 0x0000FFu);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
  }
}

// The PPM holds the page's pixels as the BMP of the same render does, at every row width the
// block-wise channel swap meets (fewer pixels than a block, blocks and a tail of each length).
TEST(QmtoolRenderTest, ThePPMHoldsTheBitmapsPixelsAtEveryWidth) {
  qmtest::TempDir dir;
  for (int width = 1; width <= 23; ++width) {
    SCOPED_TRACE(width);
    const auto file = dir / "w.pdf";
    // Red, green, blue and a mixed colour in columns, over two rows of different colours.
    qmtest::WriteFile(file, rendertest::PageFile("1 0 0 rg 0 0 1 4 re f 0 1 0 rg 1 0 1 4 re f 0 0 1 rg 2 0 1 4 re f "
                                                 ".2 .4 .6 rg 3 0 20 2 re f .9 .5 .1 rg 5 2 20 2 re f",
                                                 "/MediaBox [0 0 " + std::to_string(width) + " 4]"));
    for (const char* out : {"w.ppm", "w.bmp"}) {
      const qmtest::RunResult r =
          qmtest::Run({qmtest::QmTool(), "render", file.string(), "1", "72", (dir / out).string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::optional<qmtest::RgbImage> ppm = qmtest::ReadPnm(qmtest::ReadFile(dir / "w.ppm"));
    const std::optional<qmtest::RgbImage> bmp = qmtest::ReadBmp(qmtest::ReadFile(dir / "w.bmp"));
    ASSERT_TRUE(ppm && bmp);
    EXPECT_EQ(ppm->width, width);
    EXPECT_EQ(ppm->width, bmp->width);
    EXPECT_EQ(ppm->height, bmp->height);
    EXPECT_EQ(ppm->rgb, bmp->rgb);
    if (width >= 3) {
      EXPECT_EQ(std::vector<uint8_t>(ppm->rgb.begin(), ppm->rgb.begin() + 9),
                std::vector<uint8_t>({255, 0, 0, 0, 255, 0, 0, 0, 255}));
    }
  }
}

TEST(QmtoolRenderTest, ExitCodesAndTargetsLeftAlone) {
  qmtest::TempDir dir;
  const auto file = dir / "page.pdf";
  qmtest::WriteFile(file, rendertest::PageFile("0 0 m 10 10 l S"));
  const auto keep = dir / "keep.tif";
  qmtest::WriteFile(keep, "old");
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{file.string(), "1", "72"}, 2},                            // no output
      {{file.string(), "1", "72", (dir / "x.txt").string()}, 2},  // unknown extension
      {{file.string(), "0", "72", (dir / "x.bmp").string()}, 2},  // pages count from 1
      {{file.string(), "1", "0", (dir / "x.bmp").string()}, 2},   // no resolution
      {{"--box", "6", file.string(), "1", "72", (dir / "x.bmp").string()}, 2},
      {{"--kind", "3", file.string(), "1", "72", (dir / "x.bmp").string()}, 2},
      {{(dir / "none.pdf").string(), "1", "72", (dir / "x.bmp").string()}, 2},
      {{file.string(), "2", "72", (dir / "x.bmp").string()}, 1},       // no such page
      {{"--kind", "7", file.string(), "1", "72", keep.string()}, 1},   // EMF+ refused
      {{"--kind", "11", file.string(), "1", "72", keep.string()}, 1},  // no cairo back end
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {qmtest::QmTool(), "render"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const qmtest::RunResult r = qmtest::Run(argv);
    EXPECT_EQ(r.exitCode, c.code) << c.args.back() << "\n" << r.out << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.bmp"));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_EQ(qmtest::ReadFile(keep), "old");
  const qmtest::RunResult emf =
      qmtest::Run({qmtest::QmTool(), "render", "--kind", "7", file.string(), "1", "72", keep.string()});
  qmtest::JsonValue v;
  ASSERT_TRUE(qmtest::ParseJson(emf.out, v)) << emf.out;
  EXPECT_FALSE(v["result"].boolean);
  EXPECT_EQ(v["format"].number, 8);
  EXPECT_EQ(v["kind"].number, 7);
  EXPECT_EQ(v["error"].text, "EMF+ output is not available");
  EXPECT_EQ(v["bytes"].number, 0);
}

TEST(QmtoolRenderTest, PrintsWhatTheDrawingWentOnPastAsWarnings) {
  qmtest::TempDir dir;
  const auto file = dir / "page.pdf";
  const std::string pdf = rendertest::PageFile("/CS0 cs 0.5 sc 0 0 50 50 re f",
                                               "/Resources << /ColorSpace << /CS0 5 0 R >> >>", {{5, "[/Unheard 1]"}});
  qmtest::WriteFile(file, pdf);
  const int64_t offset = int64_t(pdf.find("\n5 0 obj") + 1);
  for (const char* kind : {"0", "11"}) {
    SCOPED_TRACE(kind);
    const qmtest::RunResult r =
        qmtest::Run({qmtest::QmTool(), "render", "--kind", kind, file.string(), "1", "36", (dir / "p.ppm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    qmtest::JsonValue v;
    ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
    EXPECT_TRUE(v["result"].boolean);
    ASSERT_EQ(v["warnings"].items.size(), 1u) << r.out;
    const qmtest::JsonValue& w = v["warnings"].items[0];
    EXPECT_EQ(w["kind"].text, "damaged-skipped");
    EXPECT_EQ(w["object"].number, 5);
    EXPECT_EQ(w["generation"].number, 0);
    EXPECT_EQ(w["offset"].number, double(offset));
    EXPECT_EQ(w["message"].text,
              "object 5 0 at offset " + std::to_string(offset) +
                  ": colour space /CS0: unknown colour space family Unheard; colours set in it change nothing");
    EXPECT_EQ(v["warnings_dropped"].number, 0);
  }
  // A clean page prints an empty list, as info does.
  qmtest::WriteFile(file, rendertest::PageFile("0 0 1 rg 0 0 50 50 re f"));
  const qmtest::RunResult clean =
      qmtest::Run({qmtest::QmTool(), "render", file.string(), "1", "36", (dir / "p.ppm").string()});
  EXPECT_NE(clean.out.find("\"warnings\": [], \"warnings_dropped\": 0}"), std::string::npos) << clean.out;
}

// A render that fails says what failed and why on standard error, and a device target stays a device.
TEST(QmtoolRenderTest, FailuresNameTheirTargetAndCause) {
  qmtest::TempDir dir;
  const auto page = dir / "page.pdf", wide = dir / "wide.pdf", lost = dir / "lost.pdf";
  qmtest::WriteFile(page, rendertest::PageFile("0 0 1 rg 0 0 72 36 re f"));
  qmtest::WriteFile(wide, rendertest::PageFile("0 0 1 rg 0 0 72 36 re f", "/MediaBox [0 0 14400 100]"));
  qmtest::WriteFile(lost,
                    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [9 0 R] /Count 1 >> endobj\n"
                    "trailer << /Root 1 0 R >>\n");
  struct TCase {
    std::vector<std::string> args;
    std::string said;
  };
  std::vector<TCase> cases = {
      {{"--kind", "11", wide.string(), "1", "300", (dir / "w.ppm").string()},
       "cairo cannot draw on a bitmap of 60000 x 417 pixels: it takes at most 32767 pixels a side"},
      // Its one Kids element names no object: no page, so there is no page 1.
      {{lost.string(), "1", "72", (dir / "l.png").string()}, "'" + lost.string() + "': no page 1"},
      {{"--kind", "11", lost.string(), "1", "72", (dir / "l.ppm").string()}, "'" + lost.string() + "': no page 1"},
  };
  if (fs::is_character_file("/dev/full")) {
    for (const char* name : {"full.png", "full.bmp", "full.ppm"}) {
      fs::create_symlink("/dev/full", dir / name);
      cases.push_back({{page.string(), "1", "72", (dir / name).string()},
                       "cannot write '" + (dir / name).string() + "': No space left on device"});
    }
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> argv = {qmtest::QmTool(), "render"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const qmtest::RunResult r = qmtest::Run(argv);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::is_regular_file(c.args.back()));
  }
  EXPECT_TRUE(!fs::exists("/dev/full") || fs::is_character_file("/dev/full"));
}

// JPEG 2000 data the codec writes past its buffers on, however they hide it, are never handed to it on
// any road that draws the page or the image: each back end draws the page without the image and
// warns why, the trace says so, and the image command fails with the reason.
TEST(QmtoolRenderTest, JPEG2000DataTheCodecMayNotTakeAreNotDrawnOnAnyRoad) {
  qmtest::TempDir dir;
  const auto file = dir / "jpx.pdf";
  const std::string why = "image object 5: JPEG 2000 data do not decode: ";
  for (const testj2k::THostile& h : testj2k::HostileData()) {
    SCOPED_TRACE(h.Name);
    const std::string pdf = rendertest::PageFile(
        "q 100 0 0 100 50 50 cm /Im0 Do Q", "/Resources << /XObject << /Im0 5 0 R >> >>",
        {{5, doctest::StreamBody(h.Data, "/Type /XObject /Subtype /Image /Width " + std::to_string(h.Width) +
                                             " /Height " + std::to_string(h.Height) + " /Filter /JPXDecode")}});
    qmtest::WriteFile(file, pdf);
    EXPECT_EQ(qmtest::QpdfFileComplaint(file), "");
    for (const char* kind : {"0", "11"}) {
      SCOPED_TRACE(kind);
      const auto out = dir / "p.ppm";
      // A picture the run before left there must not pass for this run's.
      fs::remove(out);
      const qmtest::RunResult r =
          qmtest::Run({qmtest::QmTool(), "render", "--kind", kind, file.string(), "1", "72", out.string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      qmtest::JsonValue v;
      ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
      ASSERT_EQ(v["warnings"].items.size(), 1u) << r.out;
      EXPECT_NE(v["warnings"].items[0]["message"].text.find(why), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("asks for the high-throughput block coder"), std::string::npos) << r.out;
      int w = 0, ht = 0;
      EXPECT_EQ(PpmPixel(qmtest::ReadFile(out), 100, 100, w, ht), 0xFFFFFFu);
    }
    const qmtest::RunResult t = qmtest::Run({qmtest::QmTool(), "trace", file.string(), "1"});
    ASSERT_EQ(t.exitCode, 0) << t.err;
    qmtest::JsonValue v;
    ASSERT_TRUE(qmtest::ParseJson(t.out, v)) << t.out;
    EXPECT_NE(v["error"].text.find(why), std::string::npos) << v["error"].text;
    const qmtest::RunResult i = qmtest::Run({qmtest::QmTool(), "image", file.string(), "5", (dir / "i.png").string()});
    EXPECT_EQ(i.exitCode, 1);
    EXPECT_NE(i.err.find(why), std::string::npos) << i.err;
    EXPECT_FALSE(fs::exists(dir / "i.png"));
  }
}

}  // namespace

TEST(QmtoolRenderTest, ACheckedBoxShowsItsMarkFromAnInstalledFace) {
  // The form's check mark is a ZapfDingbats glyph the page draws from an installed face; a face
  // read another way once drew the box empty while every other pixel stayed as it was.
  const fs::path file = qmtest::CorpusDir() / "pdf/forms-annots/qpdf-appearances-a.pdf";
  if (qmtest::CorpusDir().empty() || !fs::exists(file)) QM_SKIP_CORPUS("the corpus is absent");
  qmtest::TempDir dir;
  for (const char* kind : {"0", "11"}) {
    SCOPED_TRACE(kind);
    const auto out = dir / "form.ppm";
    const qmtest::RunResult r =
        qmtest::Run({qmtest::QmTool(), "render", "--kind", kind, file.string(), "1", "40", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::optional<qmtest::RgbImage> image = qmtest::ReadPnm(qmtest::ReadFile(out));
    ASSERT_TRUE(image);
    // Dark samples inside the second (checked) and third (unchecked) box, 5 x 5 pixels each.
    auto dark = [&](int X0, int Y0) {
      int n = 0;
      for (int y = Y0; y < Y0 + 5; ++y)
        for (int x = X0; x < X0 + 5; ++x) n += image->rgb[(size_t(y) * size_t(image->width) + size_t(x)) * 3] < 128;
      return n;
    };
    EXPECT_GE(dark(67, 141), 3);
    EXPECT_EQ(dark(67, 156), 0);
  }
}
