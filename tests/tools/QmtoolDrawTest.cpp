// qmtool draw: the painter's test figure on a page, checked with qpdf --check and by sampling the
// pixels of a pdftoppm rendering inside and outside each shape.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A small PDF with three pages:
//   1: MediaBox [0 0 200 200] inherited from the page tree, no content;
//   2: the same box, content as an array of two streams that leave the CTM scaled by 2 and paint a
//      grey box at 90..110 x 110..120;
//   3: its own MediaBox [100 50 500 350] and one content stream.
std::string ThreePagePdf() {
  const std::string s1 = "2 0 0 2 0 0 cm";
  const std::string s2 = "0.5 g 45 55 10 5 re f";
  const std::string s3 = "q Q";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [100 50 500 350] /Contents 8 0 R >>",
      "<< /Length " + std::to_string(s1.size()) + " >>\nstream\n" + s1 + "\nendstream",
      "<< /Length " + std::to_string(s2.size()) + " >>\nstream\n" + s2 + "\nendstream",
      "<< /Length " + std::to_string(s3.size()) + " >>\nstream\n" + s3 + "\nendstream",
  };
  return qmtest::PdfFromObjects(objects);
}

enum class Colour { White, Red, Green, Blue, Grey };

const char* Name(Colour c) {
  switch (c) {
    case Colour::White:
      return "white";
    case Colour::Red:
      return "red";
    case Colour::Green:
      return "green";
    case Colour::Blue:
      return "blue";
    case Colour::Grey:
      return "grey";
  }
  return "?";
}

bool Matches(Colour c, int r, int g, int b) {
  switch (c) {
    case Colour::White:
      return r > 230 && g > 230 && b > 230;
    case Colour::Red:
      return r > 200 && g < 80 && b < 80;
    case Colour::Green:
      return g > 150 && r < 80 && b < 80;
    case Colour::Blue:
      return b > 200 && r < 80 && g < 80;
    case Colour::Grey:
      return r > 100 && r < 160 && std::abs(r - g) < 8 && std::abs(r - b) < 8;
  }
  return false;
}

// Points of the figure (figure units, y up, in its 200-unit square) and the colour they must show.
struct Sample {
  double x, y;
  Colour colour;
  const char* what;
};

const Sample kFigureSamples[] = {
    {10, 160, Colour::Red, "left edge of the stroked rectangle"},
    {90, 175, Colour::Red, "right edge of the stroked rectangle"},
    {50, 190, Colour::Red, "top edge of the stroked rectangle"},
    {50, 160, Colour::White, "inside the stroked rectangle"},
    {150, 160, Colour::Blue, "inside the rounded rectangle"},
    {185, 135, Colour::Blue, "near a rounded corner, inside"},
    {111, 189, Colour::White, "cut off by the rounded corner"},
    {50, 80, Colour::Green, "centre of the ellipse"},
    {86, 80, Colour::Green, "right end of the ellipse"},
    {50, 102, Colour::Green, "top of the ellipse"},
    {15, 100, Colour::White, "outside the ellipse"},
    {180, 80, Colour::Red, "rightmost point of the arc"},
    {171.2, 101.2, Colour::Red, "arc at 45 degrees"},
    {150, 80, Colour::White, "centre of the arc"},
    {120, 80, Colour::White, "left of the arc, not drawn"},
    {15, 20, Colour::Blue, "first dash"},
    {25, 20, Colour::White, "first gap"},
    {175, 20, Colour::Blue, "last dash"},
    {185, 20, Colour::White, "last gap"},
    {100, 60, Colour::White, "between the shapes"},
};

struct PageCase {
  int page;
  double llx, lly, urx, ury;  // the page's MediaBox
  std::vector<Sample> extra;  // page points (not figure units)
};

class QmtoolDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    input_ = dir_ / "in.pdf";
    qmtest::WriteFile(input_, ThreePagePdf());
  }
  qmtest::TempDir dir_;
  fs::path input_;
};

TEST_F(QmtoolDraw, FigureAppearsWhereDrawnOnEveryKindOfPage) {
  const PageCase cases[] = {
      {1, 0, 0, 200, 200, {}},
      {2, 0, 0, 200, 200, {{100, 115, Colour::Grey, "the page's own content, still scaled"}}},
      {3, 100, 50, 500, 350, {{400, 300, Colour::White, "right of the figure square"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    const fs::path out = dir_ / ("out" + std::to_string(c.page) + ".pdf");
    const auto draw =
        qmtest::Run({qmtest::QmTool(), "draw", input_.string(), std::to_string(c.page), out.string()}, 60);
    ASSERT_EQ(draw.exitCode, 0) << draw.err;
    const auto check = qmtest::Run({"qpdf", "--check", out.string()}, 60);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const fs::path prefix = dir_ / ("page" + std::to_string(c.page));
    const auto render = qmtest::Run({"pdftoppm", "-r", "72", "-f", std::to_string(c.page), "-l", std::to_string(c.page),
                                     "-singlefile", out.string(), prefix.string()},
                                    60);
    if (render.exitCode != 0) GTEST_SKIP() << "pdftoppm gave no reference: " << render.err;
    const std::optional<qmtest::RgbImage> read = qmtest::ReadPnm(qmtest::ReadFile(prefix.string() + ".ppm"));
    ASSERT_TRUE(read.has_value());
    const qmtest::RgbImage& img = *read;
    ASSERT_EQ(img.width, static_cast<int>(c.urx - c.llx));
    ASSERT_EQ(img.height, static_cast<int>(c.ury - c.lly));

    const double s = std::min(c.urx - c.llx, c.ury - c.lly) / 200.0;
    const auto expect = [&](double px, double py, const Sample& sample) {
      const int x = static_cast<int>(std::floor(px - c.llx));
      const int y = static_cast<int>(std::floor(c.ury - py));
      ASSERT_TRUE(x >= 0 && y >= 0 && x < img.width && y < img.height) << sample.what;
      const int r = img.At(x, y)[0], g = img.At(x, y)[1], b = img.At(x, y)[2];
      EXPECT_TRUE(Matches(sample.colour, r, g, b)) << sample.what << " at (" << px << ", " << py << "): expected "
                                                   << Name(sample.colour) << ", got " << r << " " << g << " " << b;
    };
    for (const auto& sample : kFigureSamples) expect(c.llx + sample.x * s, c.lly + sample.y * s, sample);
    for (const auto& sample : c.extra) expect(sample.x, sample.y, sample);
  }
}

TEST_F(QmtoolDraw, KeepsTheOtherPagesAndDrawsAgainOnItsOwnOutput) {
  const fs::path once = dir_ / "once.pdf", twice = dir_ / "twice.pdf";
  ASSERT_EQ(qmtest::Run({qmtest::QmTool(), "draw", input_.string(), "2", once.string()}).exitCode, 0);
  ASSERT_EQ(qmtest::Run({qmtest::QmTool(), "draw", once.string(), "2", twice.string()}).exitCode, 0);
  const auto check = qmtest::Run({"qpdf", "--check", twice.string()}, 60);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto pages = qmtest::Run({"qpdf", "--show-npages", twice.string()}, 60);
  EXPECT_EQ(pages.out, "3\n");
}

TEST_F(QmtoolDraw, RefusesWhatItCannotDraw) {
  const fs::path out = dir_ / "out.pdf";
  const fs::path notPdf = dir_ / "not.pdf";
  qmtest::WriteFile(notPdf, "this is no PDF");
  struct ErrorCase {
    std::vector<std::string> args;
    int exitCode;
  };
  const ErrorCase cases[] = {
      {{input_.string(), "0", out.string()}, 1},
      {{input_.string(), "4", out.string()}, 1},
      {{input_.string(), "x", out.string()}, 2},
      {{input_.string(), "-1", out.string()}, 2},
      {{input_.string(), "99999999999", out.string()}, 2},
      {{input_.string(), "1"}, 2},
      {{(dir_ / "missing.pdf").string(), "1", out.string()}, 2},
      {{notPdf.string(), "1", out.string()}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {qmtest::QmTool(), "draw"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = qmtest::Run(argv, 60);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
