// qmtool draw (and the facade's drawing through qmtool call): the painter's test figure on a page,
// checked with qpdf --check and by sampling the pixels of a pdftoppm rendering inside and outside
// each shape, on the page drawn on and on a page that shares its content.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A small PDF of six pages:
//   1: MediaBox [0 0 200 200] inherited from the page tree, no content;
//   2: the same box, content as an array of two streams that leave the CTM scaled by 2 and paint a
//      grey box at 90..110 x 110..120;
//   3: its own MediaBox [100 50 500 350] and one content stream;
//   4: a grey box at 90..110 x 110..120, then more restores than a reader keeps saves and a
//      translation that would move anything drawn after it off the page;
//   5 and 6: one Contents array for both, a grey box at 90..110 x 110..120.
const std::string kGreyBox = "0.5 g 90 110 20 10 re f ";

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string SixPagePdf() {
  std::string surplus = kGreyBox;
  for (int i = 0; i < 4097; ++i) surplus += "Q ";
  surplus += "1 0 0 1 150 150 cm";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 9 0 R 10 0 R 11 0 R] /Count 6 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [100 50 500 350] /Contents 8 0 R >>",
      Stream("2 0 0 2 0 0 cm"),
      Stream("0.5 g 45 55 10 5 re f"),
      Stream("q Q"),
      "<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
      Stream(surplus),
      "[14 0 R]",
      Stream(kGreyBox),
  };
  return qmtest::PdfFromObjects(objects);
}

// A page of 200 x 200 whose content draws the grey box, moves the origin and then leaves Open open.
std::string OpenEndedPagePdf(const std::string& open) {
  return qmtest::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", Stream(kGreyBox + "1 0 0 1 150 150 cm " + open)});
}

enum class Colour { White, Red, Green, Blue, Grey, Black };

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
    case Colour::Black:
      return "black";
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
    case Colour::Black:
      return r < 60 && g < 60 && b < 60;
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
  int other = 0;              // a page that shares the page's content and must show no figure
};

// Page `page` of `pdf` rendered by pdftoppm at 72 dpi (a pixel a point); the test ends when
// pdftoppm gives no image.
std::optional<qmtest::RgbImage> Rendered(const fs::path& pdf, int page) {
  qmtest::Rendering r = qmtest::RenderWithPdftoppm(pdf, page, 72);
  if (!r.image) ADD_FAILURE() << "pdftoppm gave no image of page " << page << ": " << r.error;
  return r.image;
}

// Whether the pixel of img at page point (px, py) of a page whose MediaBox starts at (llx, ury)
// shows `colour`; says what it found when it does not.
::testing::AssertionResult Shows(const qmtest::RgbImage& img, double llx, double ury, double px, double py,
                                 Colour colour) {
  const int x = static_cast<int>(std::floor(px - llx));
  const int y = static_cast<int>(std::floor(ury - py));
  if (!(x >= 0 && y >= 0 && x < img.width && y < img.height))
    return ::testing::AssertionFailure() << "(" << px << ", " << py << ") is off the page";
  const int r = img.At(x, y)[0], g = img.At(x, y)[1], b = img.At(x, y)[2];
  if (Matches(colour, r, g, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << px << ", " << py << "): expected " << Name(colour) << ", got " << r
                                       << " " << g << " " << b;
}

class QmtoolDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    input_ = dir_ / "in.pdf";
    qmtest::WriteFile(input_, SixPagePdf());
  }
  qmtest::TempDir dir_;
  fs::path input_;
};

// The figure lands where drawn whatever the page's content leaves behind, and only on the page
// drawn on; the object layer's save of the result keeps both.
TEST_F(QmtoolDraw, FigureAppearsWhereDrawnOnEveryKindOfPage) {
  const Sample grey = {100, 115, Colour::Grey, "the page's own content"};
  const PageCase cases[] = {
      {1, 0, 0, 200, 200, {}},
      {2, 0, 0, 200, 200, {{100, 115, Colour::Grey, "the page's own content, still scaled"}}},
      {3, 100, 50, 500, 350, {{400, 300, Colour::White, "right of the figure square"}}},
      {4, 0, 0, 200, 200, {grey}},
      {5, 0, 0, 200, 200, {grey}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    const fs::path out = dir_ / ("out" + std::to_string(c.page) + ".pdf");
    const auto draw =
        qmtest::Run({qmtest::QmTool(), "draw", input_.string(), std::to_string(c.page), out.string()}, 60);
    ASSERT_EQ(draw.exitCode, 0) << draw.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(out), "");
    const fs::path resaved = dir_ / ("resaved" + std::to_string(c.page) + ".pdf");
    const auto cossave = qmtest::Run({qmtest::QmTool(), "cossave", out.string(), resaved.string()}, 60);
    ASSERT_EQ(cossave.exitCode, 0) << cossave.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(resaved), "");

    for (const fs::path& file : {out, resaved}) {
      SCOPED_TRACE(file.filename().string());
      const std::optional<qmtest::RgbImage> img = Rendered(file, c.page);
      ASSERT_TRUE(img.has_value());
      ASSERT_EQ(img->width, static_cast<int>(c.urx - c.llx));
      ASSERT_EQ(img->height, static_cast<int>(c.ury - c.lly));
      const double s = std::min(c.urx - c.llx, c.ury - c.lly) / 200.0;
      for (const auto& sample : kFigureSamples)
        EXPECT_TRUE(Shows(*img, c.llx, c.ury, c.llx + sample.x * s, c.lly + sample.y * s, sample.colour))
            << sample.what;
      for (const auto& sample : c.extra)
        EXPECT_TRUE(Shows(*img, c.llx, c.ury, sample.x, sample.y, sample.colour)) << sample.what;
      if (c.other == 0) continue;
      const std::optional<qmtest::RgbImage> other = Rendered(file, c.other);
      ASSERT_TRUE(other.has_value());
      for (const auto& sample : kFigureSamples)
        EXPECT_TRUE(Shows(*other, c.llx, c.ury, c.llx + sample.x * s, c.lly + sample.y * s, Colour::White))
            << "page " << c.other << ", " << sample.what;
      EXPECT_TRUE(Shows(*other, c.llx, c.ury, grey.x, grey.y, grey.colour)) << "page " << c.other;
    }
  }
}

// A page whose content leaves a string, an array or an inline image open, which would take in
// whatever is drawn after it: the figure still lands where drawn, the page's own content stays.
TEST_F(QmtoolDraw, FigureAppearsAfterContentLeftOpen) {
  const struct {
    const char* what;
    std::string open;
  } cases[] = {
      {"a string", "(left open"}, {"an array", "[1 2"}, {"an inline image", "BI /W 1 /H 1 /BPC 8 /CS /G ID x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path in = dir_ / "open.pdf", out = dir_ / "open-drawn.pdf";
    qmtest::WriteFile(in, OpenEndedPagePdf(c.open));
    const auto draw = qmtest::Run({qmtest::QmTool(), "draw", in.string(), "1", out.string()}, 60);
    ASSERT_EQ(draw.exitCode, 0) << draw.err;
    // What qpdf reads of the page is the engine's own content: the page's goes into a form.
    EXPECT_EQ(qmtest::QpdfFileComplaint(out), "");
    const std::optional<qmtest::RgbImage> img = Rendered(out, 1);
    ASSERT_TRUE(img.has_value());
    for (const auto& sample : kFigureSamples)
      EXPECT_TRUE(Shows(*img, 0, 200, sample.x, sample.y, sample.colour)) << sample.what;
    EXPECT_TRUE(Shows(*img, 0, 200, 100, 115, Colour::Grey)) << "the page's own content";
  }
}

// The facade's calls on the selected page of two that share one Contents array: the box is on
// the page selected only.
TEST_F(QmtoolDraw, CallsDrawOnTheSelectedPageOnly) {
  const fs::path out = dir_ / "called.pdf";
  qmtest::WriteFile(dir_ / "calls.txt", "SelectPage 5\nSetLineWidth 6\nDrawBox 20 180 100 100 0\n");
  const auto call = qmtest::Run({"/bin/sh", "-c", "\"$0\" call --out \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(),
                                 out.string(), input_.string(), (dir_ / "calls.txt").string()},
                                60);
  ASSERT_EQ(call.exitCode, 0) << call.err;
  ASSERT_NE(call.out.find("\"saved\":1"), std::string::npos) << call.out;
  EXPECT_EQ(qmtest::QpdfFileComplaint(out), "");
  const struct {
    int page;
    Colour edge;
  } cases[] = {{5, Colour::Black}, {6, Colour::White}};
  for (const auto& c : cases) {
    const std::optional<qmtest::RgbImage> img = Rendered(out, c.page);
    ASSERT_TRUE(img.has_value());
    EXPECT_TRUE(Shows(*img, 0, 200, 20, 130, c.edge)) << "left edge of the box, page " << c.page;
    EXPECT_TRUE(Shows(*img, 0, 200, 70, 180, c.edge)) << "top edge of the box, page " << c.page;
    EXPECT_TRUE(Shows(*img, 0, 200, 100, 115, Colour::Grey)) << "the page's own content, page " << c.page;
  }
}

// A page whose Contents is no reference and no array takes no drawing: the facade's drawing calls
// answer 0 with last error 411 and the page's reason, and draw refuses the page with that reason.
TEST_F(QmtoolDraw, PagesWhoseContentsTakesNoDrawingAreRefused) {
  const struct {
    const char* contents;
    const char* said;
  } cases[] = {{"5", "a number"}, {"/Content", "a name"}, {"<< /Length 5 >>", "a dictionary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    const fs::path in = dir_ / "shape.pdf", out = dir_ / "shape-drawn.pdf";
    qmtest::WriteFile(
        in, qmtest::PdfFromObjects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::string(c.contents) + " >>"}));
    const std::string reason = std::string("page 1: its Contents is ") + c.said;
    qmtest::WriteFile(dir_ / "calls.txt", "DrawBox 20 180 100 100 0\nDrawText 20 20 \"Hi\"\n");
    const auto call = qmtest::Run(
        {"/bin/sh", "-c", "\"$0\" call \"$1\" < \"$2\"", qmtest::QmTool(), in.string(), (dir_ / "calls.txt").string()},
        60);
    ASSERT_EQ(call.exitCode, 0) << call.err;
    for (const char* name : {"DrawBox", "DrawText"}) {
      const std::string answer =
          std::string("{\"call\":\"") + name + "\",\"result\":0,\"last_error\":411,\"message\":\"" + reason;
      EXPECT_NE(call.out.find(answer), std::string::npos) << call.out;
    }
    const auto draw = qmtest::Run({qmtest::QmTool(), "draw", in.string(), "1", out.string()}, 60);
    EXPECT_EQ(draw.exitCode, 1);
    EXPECT_NE(draw.err.find(reason), std::string::npos) << draw.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// With no page of the file selected, the calls that draw answer 0 with the reason: after a load
// that failed, with the load's error; on a file without pages, with 412.
TEST_F(QmtoolDraw, CallsWithNoPageOfTheFileFail) {
  const struct {
    const char* name;
    std::string bytes;
    int load;
    const char* error;
    const char* said;
  } cases[] = {
      {"not a PDF", "no document\n", 0, "401", "the last load failed (error 401)"},
      {"no pages",
       qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), 1, "412",
       "no page is selected"},
  };
  qmtest::WriteFile(dir_ / "calls.txt", "DrawBox 20 180 100 100 0\nDrawText 20 20 \"Hi\"\nSetShownPageFrame 1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = dir_ / "nopage.pdf";
    qmtest::WriteFile(in, c.bytes);
    const auto call = qmtest::Run(
        {"/bin/sh", "-c", "\"$0\" call \"$1\" < \"$2\"", qmtest::QmTool(), in.string(), (dir_ / "calls.txt").string()},
        60);
    ASSERT_EQ(call.exitCode, 0) << call.err;
    EXPECT_EQ(call.out.rfind("{\"load\":" + std::to_string(c.load) + ",", 0), 0u) << call.out;
    for (const char* name : {"DrawBox", "DrawText", "SetShownPageFrame"}) {
      const std::string answer =
          std::string("{\"call\":\"") + name + "\",\"result\":0,\"last_error\":" + c.error + ",\"message\":\"" + c.said;
      EXPECT_NE(call.out.find(answer), std::string::npos) << call.out;
    }
  }
}

TEST_F(QmtoolDraw, KeepsTheOtherPagesAndDrawsAgainOnItsOwnOutput) {
  const fs::path once = dir_ / "once.pdf", twice = dir_ / "twice.pdf";
  ASSERT_EQ(qmtest::Run({qmtest::QmTool(), "draw", input_.string(), "2", once.string()}).exitCode, 0);
  ASSERT_EQ(qmtest::Run({qmtest::QmTool(), "draw", once.string(), "2", twice.string()}).exitCode, 0);
  EXPECT_EQ(qmtest::QpdfFileComplaint(twice), "");
  const auto pages = qmtest::Run({"qpdf", "--show-npages", twice.string()}, 60);
  EXPECT_EQ(pages.out, "6\n");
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
      {{input_.string(), "7", out.string()}, 1},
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
