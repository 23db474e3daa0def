// Metafiles from outside: EMFs written by gnuplot and fig2dev, and our own pages written as EMF,
// played into pages by qmtool emfplay and compared by the fidelity metric with what emf2svg makes
// of the same files (emf2svg-conv, then rsvg-convert to PDF; every picture drawn by pdftoppm at one
// pixel size). Where emf2svg reads a record wrong the picture is checked against its source instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Page 1 of Pdf drawn by pdftoppm at Width x Height pixels.
std::optional<qmtest::RgbImage> DrawnAt(const fs::path& Pdf, int Width, int Height) {
  const qmtest::RunResult r = qmtest::RunCached({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", std::to_string(Width),
                                                 "-scale-to-y", std::to_string(Height), Pdf.string()},
                                                120);
  if (r.exitCode != 0) return std::nullopt;
  return qmtest::ReadPnm(r.out);
}

// emf2svg's reading of Emf as a PDF beside it; empty when it fails, and then what was said in Said
// when given.
fs::path Emf2svg(const fs::path& Emf, std::string* Said = nullptr) {
  const fs::path svg = fs::path(Emf).replace_extension(".svg"), pdf = fs::path(Emf).replace_extension(".svg.pdf");
  for (const std::vector<std::string>& Argv :
       {std::vector<std::string>{"emf2svg-conv", "-i", Emf.string(), "-o", svg.string()},
        std::vector<std::string>{"rsvg-convert", "-f", "pdf", "-o", pdf.string(), svg.string()}}) {
    const qmtest::RunResult R = qmtest::Run(Argv, 120);
    if (R.exitCode == 0) continue;
    if (Said) *Said = Argv[0] + " exit " + std::to_string(R.exitCode) + ": " + R.err.substr(0, 2000);
    return {};
  }
  return pdf;
}

// Our page of the picture; empty when emfplay fails.
fs::path Played(const fs::path& Emf) {
  const fs::path pdf = fs::path(Emf).replace_extension(".played.pdf");
  const qmtest::RunResult r = qmtest::Qm({"emfplay", Emf.string(), pdf.string()});
  return r.exitCode == 0 ? pdf : fs::path();
}

bool HaveOracles(const std::vector<const char*>& Tools) {
  for (const char* t : Tools)
    if (!qmtest::HaveTool(t)) return false;
  return true;
}

// Width / height of page 1, from pdfinfo.
double AspectOf(const fs::path& Pdf) {
  const qmtest::RunResult r = qmtest::Run({"pdfinfo", Pdf.string()});
  double w = 0, h = 0;
  const size_t at = r.out.find("Page size:");
  if (at == std::string::npos || std::sscanf(r.out.c_str() + at + 10, "%lf x %lf", &w, &h) != 2 || h <= 0) return 0;
  return w / h;
}

const char* kShapesFig = R"(#FIG 3.2
Landscape
Center
Metric
A4
100.00
Single
-2
1200 2
2 3 0 2 0 1 50 -1 20 0.000 0 0 -1 0 0 4
	 1200 1200 3600 1200 2400 3600 1200 1200
3 2 0 3 4 7 50 -1 -1 0.000 0 0 0 4
	 4000 1500 5000 3500 6000 1500 7000 3500
	 0.000 -1.000 -1.000 0.000
2 4 0 2 0 2 50 -1 20 0.000 0 0 300 0 0 5
	 4000 4000 7000 4000 7000 5500 4000 5500 4000 4000
1 2 0 2 0 5 50 -1 20 0.000 1 0.0000 2400 4800 1200 600 1200 4800 3600 4800
2 1 0 4 2 7 50 -1 -1 0.000 0 0 -1 1 0 3
	1 1 2.00 120.00 240.00
	 1200 6000 3600 7200 6000 6000
4 0 0 50 -1 16 24 0.0000 4 285 2400 4300 5000 Figure text\001
)";

// An arc over the top of its circle, from the lower left to the lower right, in a frame that is
// not square and does not start at the origin.
const char* kArcFig = R"(#FIG 3.2
Landscape
Center
Metric
A4
100.00
Single
-2
1200 2
2 2 0 3 1 7 50 -1 -1 0.000 0 0 -1 0 0 5
	 1200 1200 4800 1200 4800 3600 1200 3600 1200 1200
5 1 0 2 0 7 50 -1 -1 0.000 0 0 0 0 4125.000 6375.000 3000 6600 4125 5250 5250 6600
)";

TEST(QmtoolMetafileOracles, PicturesOfOtherProgramsDrawAsEmf2svgReadsThem) {
  if (!HaveOracles({"gnuplot", "fig2dev", "emf2svg-conv", "rsvg-convert", "pdftoppm", "pdfinfo", "printemf", "qpdf"}))
    GTEST_SKIP() << "the metafile oracles are not installed";
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "bars.dat", "1 3\n2 5\n3 2\n4 4\n");
  qmtest::WriteFile(dir / "shapes.fig", kShapesFig);
  const auto gnuplot = [&](const std::string& Name, const std::string& Script) {
    return std::vector<std::string>{
        "gnuplot", "-e",
        "set terminal emf color solid size 800,600; set output '" + (dir / Name).string() + "'; " + Script};
  };
  struct Picture {
    const char* name;
    std::vector<std::string> make;
  };
  const std::vector<Picture> pictures = {
      {"plot.emf", gnuplot("plot.emf",
                           "set title 'Damped wave'; plot sin(x)*exp(-x*x/400) title 'curve', "
                           "cos(x) with points title 'points'")},
      // Filled boxes select their brush before their pen.
      {"bars.emf", gnuplot("bars.emf",
                           "set style fill solid; set boxwidth 0.5; set xrange [0:5]; "
                           "set yrange [0:6]; plot '" +
                               (dir / "bars.dat").string() + "' using 1:2 with boxes, x")},
      {"shapes.emf", {"fig2dev", "-L", "emf", (dir / "shapes.fig").string(), (dir / "shapes.emf").string()}},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(qmtest::Run(p.make, 60).exitCode, 0);
    const fs::path ours = Played(dir / p.name), peer = Emf2svg(dir / p.name);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(peer.empty());
    EXPECT_EQ(qmtest::QpdfFileComplaint(ours), "");
    const double aspect = AspectOf(ours);
    ASSERT_GT(aspect, 0);
    const int w = 800, h = int(800 / aspect + 0.5);
    const auto a = DrawnAt(ours, w, h), b = DrawnAt(peer, w, h);
    ASSERT_TRUE(a && b);
    const qmtest::FidelityResult r = qmtest::CompareRenderings(*a, *b);
    EXPECT_TRUE(r.passes) << r.share << " " << r.why;
  }

  // emf2svg draws an arc of more than half a turn on the wrong side of its chord: this one is
  // checked on its own picture. The circle's top (4125, 5235) is drawn, its bottom (4125, 7515) not;
  // the rectangle's top edge (y 1200) lies inside the picture.
  qmtest::WriteFile(dir / "arc.fig", kArcFig);
  ASSERT_EQ(qmtest::Run({"fig2dev", "-L", "emf", (dir / "arc.fig").string(), (dir / "arc.emf").string()}).exitCode, 0);
  const fs::path arc = Played(dir / "arc.emf");
  ASSERT_FALSE(arc.empty());
  // The picture's bounds in device units, from the header as printemf reads it.
  const qmtest::RunResult header = qmtest::Run({"printemf", (dir / "arc.emf").string()}, 60);
  double left = 0, top = 0, right = 0, bottom = 0;
  const size_t at = header.out.find("rclBounds");
  ASSERT_NE(at, std::string::npos) << header.out;
  ASSERT_EQ(std::sscanf(header.out.c_str() + header.out.find('(', at), "(%lf, %lf) - (%lf, %lf)", &left, &top, &right,
                        &bottom),
            4)
      << header.out;
  ASSERT_GT(right - left, 0);
  ASSERT_GT(bottom - top, 0);
  const int w = 1000, h = int(1000 * (bottom - top) / (right - left) + 0.5);
  ASSERT_NEAR(AspectOf(arc), (right - left) / (bottom - top), 0.01);
  const auto image = DrawnAt(arc, w, h);
  ASSERT_TRUE(image);
  const auto darkNear = [&](double X, double Y) {
    const int cx = int((X - left) / (right - left) * w), cy = int((Y - top) / (bottom - top) * h);
    for (int y = cy - 3; y <= cy + 3; ++y)
      for (int x = cx - 3; x <= cx + 3; ++x)
        if (x >= 0 && y >= 0 && x < image->width && y < image->height && image->At(x, y)[0] < 128) return true;
    return false;
  };
  EXPECT_TRUE(darkNear(4125, 5235)) << "the arc's top";
  EXPECT_TRUE(darkNear(2985, 6375)) << "the arc's left";
  EXPECT_TRUE(darkNear(5265, 6375)) << "the arc's right";
  EXPECT_TRUE(darkNear(3000, 1200)) << "the rectangle's top edge";
}

// Our pages written as EMF (at 300 dpi, EMF coordinates being whole device pixels) and played back
// draw their page at least as often as emf2svg's reading of the same EMFs does.
TEST(QmtoolMetafileOracles, PagesWrittenAsEmfPlayBackAtLeastAsOftenAsEmf2svgDrawsThem) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("the corpus is absent");
  if (!HaveOracles({"emf2svg-conv", "rsvg-convert", "pdftoppm", "pdfinfo", "printemf"}))
    GTEST_SKIP() << "the metafile oracles are not installed";
  struct TPage {
    std::string File;
    int Page;
  };
  std::vector<TPage> pages;
  for (const auto& f : qmtest::CorpusFiles("pdf/real", ".pdf")) {
    const qmtest::RunResult info = qmtest::RunCached({"pdfinfo", f.string()}, 60);
    const size_t at = info.out.find("Pages:");
    const int count = at == std::string::npos ? 0 : std::atoi(info.out.c_str() + at + 6);
    for (int p : qmtest::SamplePages(count, 1)) pages.push_back({f.string(), p});
  }
  for (const char* f : {"pdf/basic/pdfjs-tracemonkey.pdf", "pdf/fonts/pdfjs-simpletype3font.pdf"})
    if (fs::exists(qmtest::Corpus(f))) pages.push_back({qmtest::Corpus(f), 1});

  qmtest::TempDir dir;
  int compared = 0, ours = 0, peer = 0, peerRead = 0;
  std::string peerSaid;  // what the peer last said where it read nothing
  std::string report;
  for (size_t i = 0; i < pages.size(); ++i) {
    const TPage& p = pages[i];
    const std::string n = std::to_string(p.Page);
    const qmtest::Rendering reference = qmtest::RenderWithPdftoppm(p.File, p.Page);
    if (!reference.image) continue;
    const fs::path emf = dir / ("page" + std::to_string(i) + ".emf");
    const qmtest::RunResult written = qmtest::Qm({"render", p.File, n, "300", emf.string()});
    ASSERT_EQ(written.exitCode, 0) << p.File << " page " << n << ": " << written.err;
    // printemf reads every record (it warns of the records its library does not know, and goes on).
    const qmtest::RunResult printed = qmtest::Run({"printemf", emf.string()}, 120);
    EXPECT_EQ(printed.exitCode, 0) << p.File << " page " << n;
    EXPECT_NE(printed.out.find("*EOF*"), std::string::npos) << p.File << " page " << n;
    const fs::path played = Played(emf), peerPdf = Emf2svg(emf, &peerSaid);
    peerRead += peerPdf.empty() ? 0 : 1;
    ASSERT_FALSE(played.empty()) << p.File << " page " << n;
    const int w = reference.image->width, h = reference.image->height;
    const auto a = DrawnAt(played, w, h);
    const auto b = peerPdf.empty() ? std::nullopt : DrawnAt(peerPdf, w, h);
    ++compared;
    const qmtest::FidelityResult ourResult =
        a ? qmtest::CompareRenderings(*a, *reference.image) : qmtest::FidelityResult{};
    const bool peerPass = b && qmtest::CompareRenderings(*b, *reference.image).passes;
    if (!ourResult.passes)
      std::printf("  not passing: %s page %s (%.3f)\n", p.File.c_str(), n.c_str(), ourResult.share);
    ours += ourResult.passes;
    peer += peerPass;
    if (peerPass && !ourResult.passes) report += "\n  " + p.File + " page " + n;
    fs::remove(emf);
  }
  ASSERT_GT(compared, 5);
  // A picture emf2svg cannot read is a page it does not draw; none read at all is a peer never asked.
  if (peerRead == 0) qmtest::OracleGaveNoAnswer("emf2svg-conv or rsvg-convert", "no page read; last " + peerSaid);
  std::printf("EMF pages played back: ours %d, emf2svg %d of %d\n", ours, peer, compared);
  EXPECT_GE(ours, peer) << "pages emf2svg draws and our playing does not:" << report;
}

}  // namespace
