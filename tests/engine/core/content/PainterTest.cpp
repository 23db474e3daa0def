// The painter's content bytes: state texts, paths, painting, clipping, shapes, number format and
// the state snapshot, against exact operator texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"

namespace {

using engine::TPDFPainter;

// What a fresh painter writes before its first shape: every state text is pending after Reset.
const std::string kInitialPathState = "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n";

// One row of a table: draw runs on a painter of its own, so no row depends on the state another
// one left.
struct GoldenCase {
  const char* name;
  std::function<void(TPDFPainter&)> draw;
  std::string expected;  // the whole content after draw, as GetContent answers it
};

// A new painter per call is what makes the pending state texts appear in front of the first shape
// in each expected text.
std::string Draw(const std::function<void(TPDFPainter&)>& draw) {
  TPDFPainter p;
  draw(p);
  return p.GetContent();
}

// Rectangles are given by their top edge and written by their bottom one: top 100 and height 20
// give 80 in "10 80 50 20 re". State texts come out in a fixed order, stroke colour, fill colour,
// line style, dash, and only while they are pending.
TEST(PainterGolden, ContentOfStateAndPathOperators) {
  const std::vector<GoldenCase> cases = {
      {"empty painter", [](TPDFPainter&) {}, "\n"},
      {"rectangle fill only", [](TPDFPainter& p) { p.DrawRectangle(true, false, 10, 100, 50, 20); },
       kInitialPathState + "10 80 50 20 re\nf\n"},
      {"rectangle neither fill nor stroke", [](TPDFPainter& p) { p.DrawRectangle(false, false, 0, 10, 10, 10); },
       kInitialPathState + "0 0 10 10 re\nn\n"},
      {"rectangle fill and stroke", [](TPDFPainter& p) { p.DrawRectangle(true, true, 0, 10, 10, 10); },
       kInitialPathState + "0 0 10 10 re\nB\n"},
      {"fill colour clamped",
       [](TPDFPainter& p) {
         // This first shape uses up the pending texts, so what follows shows only the changed
         // colour. The components are limited to 0 to 1: 2 becomes 1 and -1 becomes 0.
         p.DrawRectangle(false, true, 0, 1, 1, 1);
         p.SetFillColor(2, -1, 0.5);
         p.DrawRectangle(true, false, 0, 1, 1, 1);
       },
       kInitialPathState + "0 0 1 1 re\nS\n1 0 0.5 rg\n0 0 1 1 re\nf\n"},
      {"same fill colour written once",
       [](TPDFPainter& p) {
         // The colour is set before anything is drawn, so it takes the place of the default and "1
         // 1 1 rg" is not written at all.
         p.SetFillColor(0.25, 0.5, 0.75);
         p.DrawRectangle(true, false, 0, 1, 1, 1);
         p.DrawRectangle(true, false, 2, 1, 1, 1);
       },
       "0 0 0 RG\n0.25 0.5 0.75 rg\n1 w\n[] 0 d\n0 0 1 1 re\nf\n2 0 1 1 re\nf\n"},
      {"stroke colour",
       [](TPDFPainter& p) {
         // Four decimals are the default, so 0.123456 is written as 0.1235.
         p.SetStrokeColor(1, 0, 0.123456);
         p.DrawLine(0, 0, 100, 0);
       },
       "1 0 0.1235 RG\n1 w\n[] 0 d\n0 0 m 100 0 l S\n"},
      {"negative line width",
       [](TPDFPainter& p) {
         // The sign of the width is dropped. Setting a width also replaces the short "1 w" by the
         // full line style, here with the default miter limit 10, cap 0 and join 0.
         p.SetLineWidth(-3);
         p.DrawLine(0, 0, 1, 1);
       },
       "0 0 0 RG\n10 M 3 w 0 J 0 j\n[] 0 d\n0 0 m 1 1 l S\n"},
      {"line cap, join and miter",
       [](TPDFPainter& p) {
         // The four settings come out as one line in the order M, w, J, j, whatever the order of
         // these calls.
         p.SetLineCap(1);
         p.SetLineJoin(2);
         p.SetMiterLimit(4.5);
         p.SetLineWidth(0.75);
         p.DrawLine(0, 0, 1, 1);
       },
       "0 0 0 RG\n4.5 M 0.75 w 1 J 2 j\n[] 0 d\n0 0 m 1 1 l S\n"},
      {"line writes a pending stroke colour but never the fill colour",
       [](TPDFPainter& p) {
         p.SetFillColor(1, 0, 0);
         p.DrawLine(0, 0, 100, 0);
       },
       "0 0 0 RG\n1 w\n[] 0 d\n0 0 m 100 0 l S\n"},
      {"short dash is solid",
       [](TPDFPainter& p) {
         p.DrawLine(0, 0, 1, 0);
         // A dash of 0.05 is too short and gives a solid line. The dash text is pending again all
         // the same, so "[] 0 d" is written a second time although it has not changed.
         p.SetDash(0.05, 2);
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[] 0 d\n0 0 m 1 0 l S\n[] 0 d\n0 0 m 1 0 l S\n"},
      {"dash",
       [](TPDFPainter& p) {
         p.DrawLine(0, 0, 1, 0);
         p.SetDash(3, 3);
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[] 0 d\n0 0 m 1 0 l S\n[ 3 3 ] 0 d\n0 0 m 1 0 l S\n"},
      {"dash override wins",
       [](TPDFPainter& p) {
         // The override stands in for the dash when the line is written, even though SetDash is
         // called after it.
         p.DashOverrideText = "[ 1 2 3 ] 0 d";
         p.SetDash(3, 3);
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[ 1 2 3 ] 0 d\n0 0 m 1 0 l S\n"},
      {"dash array",
       [](TPDFPainter& p) {
         // The list goes into the brackets as it was given, so no blank stands before the closing
         // one, unlike the "[ 3 3 ] 0 d" that SetDash makes.
         EXPECT_TRUE(p.SetDashArray("3 1"));
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[ 3 1] 0 d\n0 0 m 1 0 l S\n"},
      {"dash array that is not a list of numbers keeps the dash",
       [](TPDFPainter& p) {
         p.SetDash(2, 4);
         EXPECT_FALSE(p.SetDashArray("3 a"));
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[ 2 4 ] 0 d\n0 0 m 1 0 l S\n"},
      {"empty dash array is solid",
       [](TPDFPainter& p) {
         p.SetDash(2, 4);
         // An empty list is accepted, in contrast to a malformed one: it answers true and replaces
         // the dash set before.
         EXPECT_TRUE(p.SetDashArray(""));
         p.DrawLine(0, 0, 1, 0);
       },
       "0 0 0 RG\n1 w\n[] 0 d\n0 0 m 1 0 l S\n"},
      {"closed path filled and stroked",
       [](TPDFPainter& p) {
         // The path is held back until it is painted. That lets the state texts come out before
         // the first "m"; PDF allows no such operators between building a path and painting it.
         p.MoveTo(0, 0);
         p.LineTo(10, 0);
         p.LineTo(10, 10);
         p.ClosePath();
         p.PaintPath(true, true);
       },
       kInitialPathState + "0 0 m\n10 0 l\n10 10 l\nh\nB\n"},
      {"even-odd operators",
       [](TPDFPainter& p) {
         // Each pair is fill, then stroke. Only the filling operators have an even-odd form, f*
         // and B*; stroking alone gives S, and neither gives n.
         const bool modes[][2] = {{true, false}, {false, true}, {true, true}, {false, false}};
         for (const auto& m : modes) {
           p.MoveTo(0, 0);
           p.LineTo(1, 1);
           p.PaintPathEvenOdd(m[0], m[1]);
         }
       },
       kInitialPathState + "0 0 m\n1 1 l\nf*\n0 0 m\n1 1 l\nS\n0 0 m\n1 1 l\nB*\n0 0 m\n1 1 l\nn\n"},
      {"curves, subpaths and end of path",
       [](TPDFPainter& p) {
         p.MoveTo(1, 2);
         p.CurveTo(3, 4, 5, 6, 7, 8);
         // StartSubpath adds to the open path, where MoveTo would begin a new one and lose the
         // curve.
         p.StartSubpath(20, 20);
         p.LineTo(30, 20);
         p.EndPath();
         p.PaintPath(false, true);
       },
       kInitialPathState + "1 2 m\n3 4 5 6 7 8 c\n20 20 m\n30 20 l\nn\nS\n"},
      {"move starts a new path",
       [](TPDFPainter& p) {
         p.MoveTo(1, 1);
         p.LineTo(2, 2);
         // The second move discards the unpainted path, so nothing of the first two points reaches
         // the content.
         p.MoveTo(5, 5);
         p.LineTo(6, 6);
         p.PaintPath(false, true);
       },
       kInitialPathState + "5 5 m\n6 6 l\nS\n"},
      {"paint without a path writes nothing and keeps the state pending",
       [](TPDFPainter& p) {
         p.SetFillColor(1, 0, 0);
         // With no path open these four calls return without writing. The red fill is therefore
         // still pending and comes out with the rectangle.
         p.PaintPath(true, false);
         p.PaintPathEvenOdd(true, false);
         p.ClosePath();
         p.EndPath();
         p.DrawRectangle(true, false, 0, 1, 1, 1);
       },
       "0 0 0 RG\n1 0 0 rg\n1 w\n[] 0 d\n0 0 1 1 re\nf\n"},
      {"clip writes no pending state",
       [](TPDFPainter& p) {
         p.MoveTo(0, 0);
         p.LineTo(10, 0);
         p.LineTo(0, 10);
         p.Clip();
         p.MoveTo(0, 0);
         p.LineTo(5, 5);
         p.ClipEvenOdd();
         // The clip before has used up the path, so this call writes nothing. Clipping neither
         // strokes nor fills, so the colours stay unwritten throughout.
         p.Clip();
       },
       "0 0 m\n10 0 l\n0 10 l\nW n\n0 0 m\n5 5 l\nW* n\n"},
      {"save, restore and scale",
       [](TPDFPainter& p) {
         // These operators are written at once, and none of them brings out the pending texts.
         p.SaveGraphicsState();
         p.Scale(2.5);
         p.SetGraphicsState("BriskPDFGS1a2b3c4d");
         p.RestoreGraphicsState();
       },
       "q\n2.5 0 0 2.5 0 0 cm\n/BriskPDFGS1a2b3c4d gs\nQ\n"},
      {"restore makes the next fill write its colour again",
       [](TPDFPainter& p) {
         p.DrawRectangle(true, false, 0, 1, 1, 1);
         p.DrawRectangle(true, false, 0, 1, 1, 1);
         // After Q a viewer has the state from before the matching q, which need not be what was
         // written last. The restore therefore marks the texts pending, and the third rectangle
         // writes all four again, while the second wrote none.
         p.RestoreGraphicsState();
         p.DrawRectangle(true, false, 0, 1, 1, 1);
       },
       kInitialPathState + "0 0 1 1 re\nf\n0 0 1 1 re\nf\nQ\n" + kInitialPathState + "0 0 1 1 re\nf\n"},
      {"set content then restore",
       [](TPDFPainter& p) {
         // What is appended after given content is kept apart from it by a blank, hence "q Q".
         p.SetContent("q");
         p.RestoreGraphicsState();
       },
       "q Q\n"},
      {"set content whose last line holds a comment",
       [](TPDFPainter& p) {
         // A blank would not do here: the operators that follow would become part of the comment
         // on the last line. A line break ends the comment first.
         p.SetContent("0 g\n% drawn by hand");
         p.DrawLine(0, 0, 1, 1);
       },
       "0 g\n% drawn by hand\n0 0 0 RG\n1 w\n[] 0 d\n0 0 m 1 1 l S\n"},
      {"set content with a comment on an earlier line", [](TPDFPainter& p) { p.SetContent("% note\r0 g"); },
       "% note\r0 g \n"},
      {"set content that ends in a line feed", [](TPDFPainter& p) { p.SetContent("0 g\n"); }, "0 g\n \n"},
      {"set content that ends in a blank", [](TPDFPainter& p) { p.SetContent("0 0 m "); }, "0 0 m \n"},
      {"set empty content",
       [](TPDFPainter& p) {
         p.SaveGraphicsState();
         // Replaces all content, the "q" written before included, so only the closing line feed is
         // left.
         p.SetContent("");
       },
       "\n"},
      {"patterns",
       [](TPDFPainter& p) {
         // A pattern takes the place of a colour text and follows the same rules: stroke before
         // fill, each written when the next shape needs it.
         p.SetFillPattern("VPLP1");
         p.SetStrokePattern("VPLP2");
         p.DrawRectangle(true, true, 0, 1, 1, 1);
       },
       "/Pattern CS /VPLP2 SCN\n/Pattern cs /VPLP1 scn\n1 w\n[] 0 d\n0 0 1 1 re\nB\n"},
      {"colour operator texts",
       [](TPDFPainter& p) {
         // The operator texts are written as given, so colours in grey or CMYK are possible beside
         // the RGB setters.
         p.SetFillColorText("0.5 g");
         p.SetStrokeColorText("1 0 0 0 K");
         p.DrawRectangle(true, true, 0, 1, 1, 1);
       },
       "1 0 0 0 K\n0.5 g\n1 w\n[] 0 d\n0 0 1 1 re\nB\n"},
      {"string operand", [](TPDFPainter& p) { p.WriteStringOperand("a(b)\\c\r\n\t\b\f", "Tj"); },
       "(a\\(b\\)\\\\c\\r\\n\\t\\b\\f)Tj\n"},
      {"numbers and text",
       [](TPDFPainter& p) {
         // A number is written with a blank after it, so the operator text can follow directly.
         // With 10 the text ends in a line feed.
         p.WriteNumber(1.5);
         p.WriteNumber(-2);
         p.WriteText("Td", 10);
         p.WriteText("x", 0);
       },
       "1.5 -2 Td\nx\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Draw(c.draw), c.expected) << c.name;
}

TEST(PainterGolden, ContentOfShapes) {
  const std::vector<GoldenCase> cases = {
      {"ellipse", [](TPDFPainter& p) { p.DrawEllipse(true, true, 50, 50, 40, 20); },
       kInitialPathState + "30 50 m\n"
                           "30 44.4772 38.9543 40 50 40 c\n"
                           "61.0457 40 70 44.4772 70 50 c\n"
                           "70 55.5228 61.0457 60 50 60 c\n"
                           "38.9543 60 30 55.5228 30 50 c\n"
                           "B\n"},
      {"rounded rectangle with a radius larger than half the width",
       [](TPDFPainter& p) { p.DrawRoundedRectangleXY(true, false, 0, 100, 30, 60, 40, 5); },
       kInitialPathState + "0 45 m\n"
                           "0 42.2386 6.7157 40 15 40 c\n"
                           "15 40 l\n"
                           "23.2843 40 30 42.2386 30 45 c\n"
                           "30 95 l\n"
                           "30 97.7614 23.2843 100 15 100 c\n"
                           "15 100 l\n"
                           "6.7157 100 0 97.7614 0 95 c\n"
                           "0 45 l\n"
                           "f\n"},
      {"rounded rectangle writes colours and line style every time",
       [](TPDFPainter& p) {
         // With radius 0 the corner curves are still written, their points all falling on the
         // corner. The second call repeats both colours and the width although nothing has
         // changed, but not the dash.
         p.DrawRoundedRectangleXY(false, false, 0, 2, 2, 2, 0, 0);
         p.DrawRoundedRectangleXY(false, true, 0, 2, 2, 2, 0, 0);
       },
       kInitialPathState +
           "0 0 m\n0 0 0 0 0 0 c\n2 0 l\n2 0 2 0 2 0 c\n2 2 l\n2 2 2 2 2 2 c\n0 2 l\n0 2 0 2 0 2 c\n0 0 l\nn\n" +
           "0 0 0 RG\n1 1 1 rg\n1 w\n0 0 m\n0 0 0 0 0 0 c\n2 0 l\n2 0 2 0 2 0 c\n2 2 l\n2 2 2 2 2 2 c\n0 2 l\n0 2 0 2 "
           "0 2 c\n0 0 l\nS\n"},
      {"quarter arc from the top to the right",
       [](TPDFPainter& p) { p.DrawArc(0, 0, 10, 0, 90, false, false, true, false); },
       kInitialPathState + "0 10 m\n5.5228 10 10 5.5228 10 0 c\nS\n"},
      {"pie", [](TPDFPainter& p) { p.DrawArc(0, 0, 10, 90, 180, true, true, false, false); },
       kInitialPathState + "0 0 m\n10 0 l\n10 -5.5228 5.5228 -10 0 -10 c\nh\nf\n"},
      {"closed arc", [](TPDFPainter& p) { p.DrawArc(0, 0, 10, 0, 90, false, false, true, true); },
       kInitialPathState + "0 10 m\n5.5228 10 10 5.5228 10 0 c\nh\nS\n"},
      {"zero-length arc writes its start and the painting operator",
       [](TPDFPainter& p) { p.DrawArc(0, 0, 10, 45, 45, true, false, true, false); },
       kInitialPathState + "0 0 m\n7.0711 7.0711 l\nh\nS\n"},
      {"elliptical arc, quarter from the top",
       [](TPDFPainter& p) { p.DrawEllipticalArc(0, 0, 20, 10, 0, 90, false, false, true, false); },
       kInitialPathState + "0 5 m\n5.5228 5 10 2.7614 10 0 c\nS\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Draw(c.draw), c.expected) << c.name;
}

// ------------------------------------------------------------------------- curve geometry

struct Curve {
  // A cubic Bezier segment: start point, two control points, end point.
  double x0, y0, x1, y1, x2, y2, x3, y3;
};

// The "c" segments of a content text, each with the point it starts from.
std::vector<Curve> Curves(const std::string& content) {
  // Reads the content token by token: numbers are collected as operands, and the next operator
  // uses them and clears the list.
  std::vector<Curve> out;
  std::istringstream lines(content);
  std::string line;
  // The current point. A content text gives only three points for a curve, so the start has to be
  // carried over from the m, l or c before it.
  double cx = 0, cy = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    // The streams would otherwise take the global locale, which could expect a decimal comma.
    in.imbue(std::locale::classic());
    std::vector<double> nums;
    std::string tok;
    while (in >> tok) {
      if (tok == "c" && nums.size() == 6) {
        out.push_back({cx, cy, nums[0], nums[1], nums[2], nums[3], nums[4], nums[5]});
        cx = nums[4];
        cy = nums[5];
      } else if ((tok == "m" || tok == "l") && nums.size() == 2) {
        cx = nums[0];
        cy = nums[1];
      } else {
        std::istringstream n(tok);
        n.imbue(std::locale::classic());
        double v;
        // A token that is not a number falls through to the clearing below, so operands of
        // operators such as w or rg do not mix with those of the next curve.
        if (n >> v) {
          nums.push_back(v);
          continue;
        }
      }
      nums.clear();
    }
  }
  return out;
}

// Largest distance from the unit circle of points along the curves, after mapping each point
// (x, y) to ((x - cx) / rx, (y - cy) / ry).
double WorstRadiusError(const std::vector<Curve>& curves, double cx, double cy, double rx, double ry) {
  // The error is relative to the radius, so one limit serves for circles and ellipses of any size.
  double worst = 0;
  for (const auto& c : curves) {
    // Nine points per curve, from t = 0 to t = 1 in steps of an eighth, ends included, by the
    // Bernstein form of the cubic.
    for (int i = 0; i <= 8; ++i) {
      const double t = i / 8.0, u = 1 - t;
      const double x = u * u * u * c.x0 + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x3;
      const double y = u * u * u * c.y0 + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y3;
      worst = std::max(worst, std::fabs(std::hypot((x - cx) / rx, (y - cy) / ry) - 1));
    }
  }
  return worst;
}

// The point at a direction angle: degrees clockwise from the top.
void PointAt(double cx, double cy, double rx, double ry, double angle, double& x, double& y) {
  // Turns the clock-like angle into the mathematical one: 0 becomes 90 degrees, the point (cx, cy
  // + ry) at the top, and 90 becomes 0 degrees, the point (cx + rx, cy) at the right.
  const double a = (90 - angle) * std::numbers::pi / 180;
  x = cx + rx * std::cos(a);
  y = cy + ry * std::sin(a);
}

TEST(PainterArcs, CurvesLieOnTheCircleAndEndAtTheEndAngle) {
  struct ArcCase {
    double start, end;
    size_t curves;
  };
  // The sweep is cut into curves of at most 90 degrees: 30 to 300 is 270, so 3. An end before the
  // start gets one turn added: 200 to 100 runs to 460, a sweep of 260, so 3. If that is still
  // behind, the arc runs backwards: 1000 to 360 is 640, so 8.
  const ArcCase cases[] = {
      {0, 90, 1},    {350, 10, 1}, {0, 360, 4}, {30, 300, 3}, {10, 11, 1},
      {200, 100, 3}, {90, 450, 4}, {0, 720, 8}, {0, 1e12, 8}, {400, 10, 1},  // 400 > 370: turns back 30
      {1000, 0, 8},  {-90, 0, 1},
  };
  for (const auto& c : cases) {
    TPDFPainter p;
    // Six decimals keep the rounding of the written coordinates far below the tolerances used
    // here.
    p.Decimals = 6;
    p.DrawArc(100, 200, 50, c.start, c.end, false, false, true, false);
    const auto curves = Curves(p.GetContent());
    // An assertion, because front and back below must not be called on an empty list.
    ASSERT_EQ(curves.size(), c.curves) << c.start << " " << c.end;
    // A cubic curve cannot follow a quarter circle exactly: the best known factor leaves about
    // 0.00027 of the radius, and the limit lies just above that.
    EXPECT_LT(WorstRadiusError(curves, 100, 200, 50, 50), 3e-4) << c.start << " " << c.end;
    double sx, sy, ex, ey;
    PointAt(100, 200, 50, 50, c.start, sx, sy);
    PointAt(100, 200, 50, 50, c.end, ex, ey);
    EXPECT_NEAR(curves.front().x0, sx, 1e-4);
    EXPECT_NEAR(curves.front().y0, sy, 1e-4);
    // Looser than at the start because of the end 1e12. It is about 1.7e10 radians, where
    // neighbouring doubles lie some 4e-6 apart; times the radius 50 that is already about 2e-4 in
    // the expected point.
    EXPECT_NEAR(curves.back().x3, ex, 1e-3) << c.start << " " << c.end;
    EXPECT_NEAR(curves.back().y3, ey, 1e-3) << c.start << " " << c.end;
  }
}

TEST(PainterArcs, ArcFrom350To10PassesThroughTheTop) {
  TPDFPainter p;
  p.DrawArc(0, 0, 10, 350, 10, false, false, true, false);
  const auto curves = Curves(p.GetContent());
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_NEAR(curves[0].x0, -1.7365, 1e-4);
  EXPECT_NEAR(curves[0].x3, 1.7365, 1e-4);
  // The midpoint of the curve is the top of the circle.
  const auto& c = curves[0];
  // At t = 1/2 the weights of the four points are 1, 3, 3 and 1 eighths. An arc that went the long
  // way round would have its middle at the bottom, near -10, not at 10.
  EXPECT_NEAR((c.y0 + 3 * c.y1 + 3 * c.y2 + c.y3) / 8, 10, 1e-3);
}

TEST(PainterArcs, EllipticalArcsFollowTheEllipse) {
  struct ArcCase {
    double w, h, start, end;
  };
  // Width and height are full sizes, so the error is measured with half of each as radii. The rows
  // include flat and tall ellipses, a full turn and an end beyond 360.
  const ArcCase cases[] = {{200, 100, 0, 90}, {200, 100, 45, 300}, {100, 300, 10, 350},
                           {80, 80, 0, 360},  {200, 50, 300, 420}, {120, 60, 100, 260}};
  for (const auto& c : cases) {
    TPDFPainter p;
    p.Decimals = 6;
    p.DrawEllipticalArc(300, 400, c.w, c.h, c.start, c.end, false, false, true, false);
    const auto curves = Curves(p.GetContent());
    ASSERT_FALSE(curves.empty());
    EXPECT_LE(curves.size(), 8u);
    EXPECT_LT(WorstRadiusError(curves, 300, 400, c.w / 2, c.h / 2), 3e-4) << c.w << " " << c.h << " " << c.start;
  }
}

TEST(PainterArcs, EllipticalArcOfACircleEqualsTheCircularArc) {
  // Ends before the start wrap through the top, as the circular arc does.
  const std::pair<double, double> arcs[] = {{20, 45},  {20, 90},       {20, 200}, {20, 359},
                                            {350, 10}, {258.7, 101.3}, {200, 30}};
  // The radius 30 corresponds to a width and height of 60. Whole contents are compared, so the
  // points, the lines to the centre and the painting operator must match to the last digit.
  for (const auto& [start, end] : arcs) {
    TPDFPainter a, b;
    a.DrawArc(10, 20, 30, start, end, true, true, false, false);
    b.DrawEllipticalArc(10, 20, 60, 60, start, end, true, true, false, false);
    EXPECT_EQ(a.GetContent(), b.GetContent()) << start << " " << end;
  }
}

TEST(PainterArcs, InputsWithoutAnArcWriteNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An infinite or undefined angle, centre or size leaves no arc to draw, and neither does an
  // ellipse of width 0.
  const std::vector<std::function<void(TPDFPainter&)>> draws = {
      [&](TPDFPainter& p) { p.DrawArc(0, 0, 10, 0, inf, false, true, true, false); },
      [&](TPDFPainter& p) { p.DrawArc(0, 0, 10, -inf, 0, true, true, true, false); },
      [&](TPDFPainter& p) { p.DrawArc(0, 0, nan, 0, 90, false, true, true, false); },
      [&](TPDFPainter& p) { p.DrawArc(nan, 0, 10, 0, 90, false, true, true, false); },
      [&](TPDFPainter& p) { p.DrawEllipticalArc(0, 0, 0, 10, 0, 90, true, true, true, true); },
      [&](TPDFPainter& p) { p.DrawEllipticalArc(0, 0, 10, 10, nan, 90, true, true, true, true); },
      [&](TPDFPainter& p) { p.DrawEllipticalArc(0, 0, 10, inf, 0, 90, true, true, true, true); },
  };
  for (size_t i = 0; i < draws.size(); ++i) {
    TPDFPainter p;
    int changes = 0;
    // Counts the reports: besides writing nothing, such a call must not report a change or open a
    // path.
    p.OnChange = [&](TPDFPainter*) { ++changes; };
    draws[i](p);
    EXPECT_EQ(p.GetContent(), "\n") << i;
    EXPECT_EQ(changes, 0) << i;
    EXPECT_FALSE(p.PathOpen) << i;
  }
}

TEST(PainterArcs, ZeroRadiusWritesNoCurve) {
  TPDFPainter p;
  // A radius of 0 is treated differently from an ellipse of width 0: the start point and the
  // painting operator are still written, only the curves are missing.
  p.DrawArc(5, 5, 0, 0, 270, false, false, true, false);
  EXPECT_EQ(p.GetContent(), kInitialPathState + "5 5 m\nS\n");
}

TEST(PainterArcs, EllipseNeverCloses) {
  TPDFPainter p;
  p.DrawEllipse(false, true, 0, 0, 10, 30);
  const std::string c = p.GetContent();
  EXPECT_EQ(c.find("h\n"), std::string::npos);
  const auto curves = Curves(c);
  ASSERT_EQ(curves.size(), 4u);
  // Exact equality is meant: the last curve must end on the very numbers the path started from,
  // since no h operator joins the two ends.
  EXPECT_EQ(curves.back().x3, curves.front().x0);
  EXPECT_EQ(curves.back().y3, curves.front().y0);
}

// ------------------------------------------------------------------------- numbers

TEST(PainterNumbers, FormatAtTheDecimalsSetting) {
  const double inf = std::numeric_limits<double>::infinity();
  struct NumberCase {
    double value;
    int32_t decimals;
    const char* expected;
  };
  // Halves go to the even digit, so 2.5 gives 2 and 3.5 gives 4. Decimals below 0 count as 0 and
  // above 9 as 9. A result of zero loses its minus sign, not-a-number becomes 0, and values beyond
  // the range are held at 9000000000000000000 with their sign.
  const NumberCase cases[] = {
      {1.23456, 4, "1.2346 "},
      {1.23456, 2, "1.23 "},
      {1.23456, 1, "1.2 "},
      {2.5, 0, "2 "},
      {3.5, 0, "4 "},
      {-7.25, -3, "-7 "},
      {100, 4, "100 "},
      {0.1, 4, "0.1 "},
      {-0.5, 4, "-0.5 "},
      {-0.00004, 4, "0 "},
      {0.00006, 4, "0.0001 "},
      {1234567.891, 4, "1234567.891 "},
      {1.0123456789012, 12, "1.012345679 "},  // at most 9 decimals
      {std::numeric_limits<double>::quiet_NaN(), 4, "0 "},
      {inf, 4, "9000000000000000000 "},
      {-inf, 4, "-9000000000000000000 "},
      {1e300, 4, "9000000000000000000 "},
      {-1e300, 0, "-9000000000000000000 "},
      {1e300, 9, "9000000000000000000 "},
  };
  for (const auto& c : cases) {
    TPDFPainter p;
    p.Decimals = c.decimals;
    EXPECT_EQ(p.FormatNumber(c.value), c.expected) << c.value << " at " << c.decimals;
  }
}

TEST(PainterNumbers, DecimalsApplyToEveryOperator) {
  TPDFPainter p;
  p.Decimals = 2;
  p.SetFillColor(0.123456, 1.0 / 3, 0.004);
  p.SetLineWidth(1.23456);
  // The bottom edge is computed before rounding: 2.3333 - 0.001 is 2.3323, written as 2.33. A
  // height of 0.001 is written as 0.
  p.DrawRectangle(true, true, 1.004, 2.3333, 3.14159, 0.001);
  EXPECT_EQ(p.GetContent(), "0 0 0 RG\n0.12 0.33 0 rg\n10 M 1.23 w 0 J 0 j\n[] 0 d\n1 2.33 3.14 0 re\nB\n");
}

// A locale whose decimal separator is a comma must not reach the content.
class CommaNumpunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with the value 3 means groups of three digits, so under this locale 1234.5 would
  // print as 1.234,5.
  std::string do_grouping() const override { return "\3"; }
};

TEST(PainterNumbers, DecimalPointWhateverTheLocale) {
  // The locale takes over the facet and deletes it, so the new needs no matching delete here.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
  TPDFPainter p;
  p.SetFillColor(0.5, 0.25, 0.125);
  p.DrawEllipse(true, false, 1234.5, 10.75, 2, 2);
  const std::string content = p.GetContent();
  // Put back before the checks, so that their messages and the tests after this one run under the
  // usual locale again.
  std::locale::global(saved);
  EXPECT_EQ(content.find(','), std::string::npos);
  EXPECT_NE(content.find("0.5 0.25 0.125 rg\n"), std::string::npos);
  // The left end is 1234.5 less the radius 1. A four-digit number is used so that a thousands
  // separator would show as well.
  EXPECT_NE(content.find("1233.5 10.75 m\n"), std::string::npos);
}

TEST(PainterNumbers, NonNumbersNeverRaise) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TPDFPainter p;
  // Not-a-number becomes 0, and the infinities are limited like other components, which gives "0 1
  // 0 rg".
  p.SetFillColor(nan, inf, -inf);
  p.SetLineWidth(nan);
  p.SetMiterLimit(inf);
  p.SetDash(nan, inf);
  // The bottom edge, infinity less 1e308, is still infinite and is written as the upper limit. The
  // width goes to the lower limit and the height of 1e308 to the upper one.
  p.DrawRectangle(true, true, nan, inf, -inf, 1e308);
  p.DrawRoundedRectangleXY(true, true, nan, 1, 1, 1, inf, nan);
  p.DrawEllipse(true, true, inf, nan, 1, 1);
  p.DrawLine(nan, nan, inf, inf);
  p.Scale(nan);
  p.MoveTo(inf, nan);
  p.CurveTo(nan, nan, nan, nan, inf, -inf);
  p.PaintPath(true, true);
  const std::string c = p.GetContent();
  EXPECT_NE(c.find("0 0 0 RG\n0 1 0 rg\n9000000000000000000 M 0 w 0 J 0 j\n[] 0 d\n0 9000000000000000000 "
                   "-9000000000000000000 9000000000000000000 re\n"),
            std::string::npos)
      << c;
  // Searches the whole content, so the shapes and the path after the rectangle are covered too,
  // though their exact text is not compared.
  EXPECT_EQ(c.find("nan"), std::string::npos);
  EXPECT_EQ(c.find("inf"), std::string::npos);
}

// ------------------------------------------------------------------------- dash arrays

TEST(PainterDash, DashArrayTexts) {
  struct DashCase {
    std::string text;
    bool accepted;
    const char* dash;  // the dash line written next, when accepted
  };
  // Lists of 64 and 65 elements, on both sides of the default limit. The longer one ends without a
  // blank.
  std::string sixtyFour, sixtyFive;
  for (int i = 0; i < 64; ++i) sixtyFour += "1 ";
  sixtyFive = sixtyFour + "1";
  // Accepted are numbers without a sign, parted by blanks, tabs or line ends, of which at least
  // one is above zero: "0 2" passes and "0 0" does not. The last row holds a single number behind
  // 5000 blanks, so it is not the element count that refuses it.
  const DashCase cases[] = {
      {"3 1", true, "[ 3 1] 0 d"},
      {"2.5 .5 1.", true, "[ 2.5 .5 1.] 0 d"},
      {"\t3\r\n1 ", true, "[ \t3\r\n1 ] 0 d"},
      {"0 2", true, "[ 0 2] 0 d"},
      {"4", true, "[ 4] 0 d"},
      {"3 a", false, nullptr},
      {"3 1 ] 0 d /X Do [", false, nullptr},  // nothing but numbers reaches the content
      {"3) Tj (", false, nullptr},
      {"[3 1]", false, nullptr},
      {"1 -2", false, nullptr},
      {"0 0", false, nullptr},
      {"0", false, nullptr},
      {"1--2", false, nullptr},
      {"1 2 R", false, nullptr},
      {sixtyFour, true, nullptr},
      {sixtyFive, false, nullptr},
      {std::string(5000, ' ') + "1", false, nullptr},
  };
  for (const auto& c : cases) {
    TPDFPainter p;
    // A dash that no row uses, so that a refused list can be seen to leave the earlier text
    // untouched.
    p.SetDash(7, 7);
    EXPECT_EQ(p.SetDashArray(c.text), c.accepted) << c.text;
    if (c.accepted && c.dash) {
      EXPECT_EQ(p.DashText, c.dash) << c.text;
    }
    if (!c.accepted) {
      EXPECT_EQ(p.DashText, "[ 7 7 ] 0 d") << c.text;
    }
  }
}

TEST(PainterDash, ElementLimitComesFromTheEngineLimits) {
  engine::TScopedEngineLimits scoped;
  // The limit belongs to the engine, not to the painter, and SetDashArray follows the changed
  // value: with 2 the list "1 2" passes and "1 2 3" is refused.
  engine::EngineLimits().MaxDashElements = 2;
  TPDFPainter p;
  EXPECT_TRUE(p.SetDashArray("1 2"));
  EXPECT_FALSE(p.SetDashArray("1 2 3"));
}

// ------------------------------------------------------------------------- state and events

TEST(PainterState, CreateAndReset) {
  TPDFPainter p;
  EXPECT_EQ(p.LineWidth, 1.0);
  EXPECT_EQ(p.MiterLimit, 10.0);
  EXPECT_EQ(p.Decimals, 4);
  EXPECT_FALSE(p.PathOpen);
  EXPECT_EQ(p.TextColorText, "0 0 0 rg");
  EXPECT_EQ(p.FillColorText, "1 1 1 rg");
  EXPECT_EQ(p.StrokeColorText, "0 0 0 RG");
  EXPECT_EQ(p.LineStyleText, "1 w");
  EXPECT_EQ(p.DashText, "[] 0 d");
  EXPECT_EQ(p.ScalingText, "100 Tz");
  EXPECT_EQ(p.RiseText, "0 Ts");
  EXPECT_EQ(p.SpacingText, "0 Tw 0 Tc");
  EXPECT_EQ(p.HighlightColorText, "0.5 0.5 0.5 rg");
  EXPECT_EQ(p.DecorationColorText, "0 0 0 RG");
  EXPECT_EQ(p.MetaPolyFillMode, 1);
  EXPECT_EQ(p.HorizontalScaling, 100);
  // With all ten flags set, the first operation that needs a text writes it, even where it is the
  // default.
  EXPECT_TRUE(p.RenderModePending && p.FontPending && p.TextColorPending && p.FillColorPending &&
              p.StrokeColorPending && p.LineStylePending && p.DashPending && p.ScalingPending && p.RisePending &&
              p.SpacingPending);

  // Reset keeps the line width and the path but resets the texts and empties the content.
  p.SetLineWidth(5);
  p.SetFillColor(1, 0, 0);
  p.Alignment = 2;
  p.MetaPolyFillMode = 2;
  p.MoveTo(1, 1);
  p.DrawRectangle(true, false, 0, 1, 1, 1);
  // Reset works on the texts and the content, not on every number: LineWidth stays 5 while
  // LineStyleText goes back to "1 w". Code that resets a painter and wants the old width in the
  // content must set it again.
  p.Reset();
  EXPECT_EQ(p.LineWidth, 5);
  // The path opened before Reset survives it, although the content is emptied.
  EXPECT_TRUE(p.PathOpen);
  EXPECT_EQ(p.LineStyleText, "1 w");
  EXPECT_EQ(p.FillColorText, "1 1 1 rg");
  EXPECT_EQ(p.Alignment, 0);
  EXPECT_EQ(p.MetaPolyFillMode, 1);
  EXPECT_EQ(p.GetContent(), "\n");
  EXPECT_TRUE(p.FillColorPending);
}

TEST(PainterState, ChangeEventFollowsEveryDrawingOperation) {
  struct EventCase {
    const char* name;
    std::function<void(TPDFPainter&)> act;
    int changes;
  };
  const std::vector<EventCase> cases = {
      {"reset", [](TPDFPainter& p) { p.Reset(); }, 1},
      {"state setters",
       [](TPDFPainter& p) {
         // Setters only prepare texts for later, so they report nothing. SetContent is silent too,
         // although it replaces the content.
         p.SetFillColor(1, 1, 1);
         p.SetStrokeColor(0, 0, 0);
         p.SetLineWidth(2);
         p.SetDash(1, 1);
         p.SetDashArray("1 2");
         p.SetContent("q");
       },
       0},
      {"graphics state",
       [](TPDFPainter& p) {
         // Save, restore and scale each report once, whereas choosing a graphics state dictionary,
         // the case after this one, does not.
         p.SaveGraphicsState();
         p.RestoreGraphicsState();
         p.Scale(2);
       },
       3},
      {"graphics state dictionary", [](TPDFPainter& p) { p.SetGraphicsState("G"); }, 0},
      {"path painted",
       [](TPDFPainter& p) {
         // Building the path is silent; the one report comes when it is painted. A handler
         // therefore does not see a half-built path.
         p.MoveTo(0, 0);
         p.LineTo(1, 1);
         p.PaintPath(false, true);
       },
       1},
      {"painting and clipping without a path",
       [](TPDFPainter& p) {
         p.PaintPath(true, true);
         p.PaintPathEvenOdd(true, true);
         p.Clip();
         p.ClipEvenOdd();
       },
       0},
      {"clip",
       [](TPDFPainter& p) {
         p.MoveTo(0, 0);
         p.Clip();
       },
       1},
      {"shapes",
       [](TPDFPainter& p) {
         // One report per shape, however many operators it takes, so six calls give six.
         p.DrawLine(0, 0, 1, 1);
         p.DrawRectangle(true, false, 0, 0, 1, 1);
         p.DrawRoundedRectangleXY(true, false, 0, 0, 1, 1, 0.2, 0.2);
         p.DrawEllipse(true, false, 0, 0, 1, 1);
         p.DrawArc(0, 0, 1, 0, 180, false, false, true, false);
         p.DrawEllipticalArc(0, 0, 2, 1, 0, 180, true, true, false, false);
       },
       6},
  };
  for (const auto& c : cases) {
    TPDFPainter p;
    int changes = 0;
    TPDFPainter* sender = nullptr;
    p.OnChange = [&](TPDFPainter* s) {
      ++changes;
      sender = s;
    };
    c.act(p);
    EXPECT_EQ(changes, c.changes) << c.name;
    // Where no report is expected, sender stays null and is not compared.
    if (c.changes) {
      EXPECT_EQ(sender, &p) << c.name;
    }
  }
}

// The page tree's reload of a painter: decimals, event off, Reset, event on, the page's content.
TEST(PainterState, PageSelectionReload) {
  TPDFPainter p;
  std::string stored;
  // Stores the whole content on each report, so a report at the wrong moment would overwrite what
  // was stored.
  const auto handler = [&](TPDFPainter* s) { s->GetContent(stored); };
  p.OnChange = handler;
  p.DrawRectangle(true, false, 0, 1, 1, 1);
  p.Decimals = 1;
  // Reset reports a change. With the handler still in place it would store the emptied content
  // over the page drawn before.
  p.OnChange = nullptr;
  p.Reset();
  p.OnChange = handler;
  p.SetContent("BT /F1 12 Tf ET");
  EXPECT_EQ(stored, kInitialPathState + "0 0 1 1 re\nf\n");  // Reset did not report
  // SetContent was silent, so this line brings the first report: the handler stores the loaded
  // text with the new operators behind it. At one decimal 0.25 goes to the even 0.2 and 1.26 to
  // 1.3.
  p.DrawLine(0.25, 0, 1.26, 0);
  EXPECT_EQ(stored, "BT /F1 12 Tf ET 0 0 0 RG\n1 w\n[] 0 d\n0.2 0 m 1.3 0 l S\n");
}

TEST(PainterState, SnapshotRoundTrip) {
  // Almost every field gets a value unlike its default, so a field that is left out or stored in
  // the wrong place shows up in the text.
  TPDFPainter p;
  p.TextSize = 12;
  p.SetFillColor(0.1, 0.2, 0.3);
  p.SetStrokeColor(1, 0, 0);
  p.SetLineWidth(2.5);
  p.SetDash(3, 1);
  p.HorizontalScaling = 90;
  p.ScalingText = "90 Tz";
  p.CharSpacing = 0.5;
  p.WordSpacing = 1.25;
  p.SpacingText = "1.25 Tw 0.5 Tc";
  p.HighlightColorText = "1 1 0 rg";
  p.DecorationColorText = "0 0 1 RG";
  p.DashOverrideText = "[ 9 ] 0 d";
  p.DecorationDashOn = 2;
  p.DecorationDashOff = 3;
  p.RenderMode = 2;
  p.Alignment = 1;
  p.Reserved = 7.5;
  p.Decoration = 1;
  p.Highlight = 1;
  p.TextRise = -2;
  p.DecorationWidth = 0.75;
  p.DecorationOffset = 1.5;
  p.MetaTextAlign = 24;
  p.MetaEscapement = -900;
  p.MetaPolyFillMode = 2;
  std::string snapshot;
  // The fields follow one another in a fixed order, each closed by a tab, the last one too. The
  // first is the font, sixteen zeros when none is set. Character spacing comes before word
  // spacing, although the operator text next to them has the word spacing first.
  p.SaveStateToText(snapshot);
  EXPECT_EQ(
      snapshot,
      "0000000000000000\t12\t0 0 0 rg\t0.1 0.2 0.3 rg\t1 0 0 RG\t10 M 2.5 w 0 J 0 j\t[ 3 1 ] 0 d\t90\t90 Tz\t0.5\t"
      "1.25\t1.25 Tw 0.5 Tc\t1 1 0 rg\t0 0 1 RG\t[ 9 ] 0 d\t2\t3\t2\t1\t7.5\t1\t1\t-2\t0.75\t1.5\t24\t-900\t2\t");

  TPDFPainter q;
  // Drawing first uses up the pending colours and dash, so the flags found set after the restore
  // must come from the restore itself.
  q.DrawRectangle(true, true, 0, 1, 1, 1);
  q.RestoreStateFromText(snapshot);
  std::string again;
  q.SaveStateToText(again);
  EXPECT_EQ(again, snapshot);
  EXPECT_TRUE(q.FillColorPending && q.StrokeColorPending && q.DashPending && q.TextColorPending && q.FontPending);
  q.DrawLine(0, 0, 1, 0);
  EXPECT_NE(q.GetContent().find("1 0 0 RG\n10 M 2.5 w 0 J 0 j\n[ 3 1 ] 0 d\n0 0 m 1 0 l S\n"), std::string::npos);
}

TEST(PainterState, SnapshotFieldsThatAreNotNumbersReadAsZero) {
  TPDFPainter p;
  // The fields count by position. Field 8 is "1e5", not a plain number, so the scaling reads 0.
  // Field 18 is too large and is held at INT32_MAX, and field 19, 3.6, is rounded to 4. The last
  // field is empty, so the fill mode becomes 0 and not its default 1.
  p.RestoreStateFromText("zz\tbig\ta\tb\tc\td\te\t1e5\tf\t-\t\tg\th\ti\tj\tk\tl\t99999999999\t3.6\t\t2\t\t\t\t\t\t\t");
  EXPECT_EQ(p.Font, nullptr);
  EXPECT_EQ(p.TextSize, 0);
  EXPECT_EQ(p.FillColorText, "b");
  EXPECT_EQ(p.HorizontalScaling, 0);
  EXPECT_EQ(p.RenderMode, INT32_MAX);
  EXPECT_EQ(p.Alignment, 4);
  EXPECT_EQ(p.Decoration, 2);
  EXPECT_EQ(p.MetaPolyFillMode, 0);
  // An empty snapshot is no request for defaults: the missing text fields become empty strings.
  p.RestoreStateFromText("");
  EXPECT_EQ(p.TextColorText, "");
}

TEST(PainterState, LargeContentGrowsWithoutRewriting) {
  TPDFPainter p;
  for (int i = 0; i < 20000; ++i) p.DrawRectangle(true, false, i, i, 1, 1);
  const std::string c = p.GetContent();
  // Four lines of state, written once, and two lines for each rectangle make 40004. A higher count
  // would mean that unchanged state had been written again.
  EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 4 + 2 * 20000);
}

}  // namespace
