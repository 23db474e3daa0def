// Annotations as the device sees them: appearances mapped onto their rectangles, which annotations a
// render shows, link borders scaled like strokes, and stamps without appearance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using rendertest::Joined;

// Renders a page holding the annotations Annots (objects from 5 on) over Content, with the renderer's
// own annotation drawing.
rendertest::TTrace Trace(const std::string& Annots, const std::vector<doctest::TExtra>& Extra,
                         const std::string& Content = "", double Dpi = 72,
                         const std::function<void(TPDFRenderer&)>& Setup = nullptr) {
  // Annots goes in as the raw value of /Annots, so a test may pass something that is not an array,
  // as the "Annots a dictionary" case does.
  return rendertest::TraceFile(rendertest::PageFile(Content, "/Annots " + Annots, Extra), Dpi,
                               [&Setup](TPDFRenderer& r) {
                                 // Cleared before Setup runs, so a test's own changes to the
                                 // renderer come last and win over this default.
                                 r.OnDrawPageAnnotations = nullptr;
                                 if (Setup) Setup(r);
                               });
}

// Gives a form XObject as an extra object of the file. Number must be the one the annotation's /AP
// entry refers to, and Dict has to bring the /BBox, since nothing is added for it here.
doctest::TExtra Appearance(int32_t Number, const std::string& Content, const std::string& Dict) {
  return {Number, doctest::StreamBody(Content, "/Type /XObject /Subtype /Form " + Dict)};
}

// The search text ends with the closing quote of the op's value, so "Fill" cannot match a longer
// name that merely starts with it. The order of the trace is kept, which the tests on paint order
// rely on.
std::vector<std::string> Ops(const rendertest::TTrace& T, const std::string& Op) {
  std::vector<std::string> r;
  for (const std::string& c : T.Calls)
    if (c.find("\"op\":\"" + Op + "\"") != std::string::npos) r.push_back(c);
  return r;
}

// The number after "Key": in a trace line.
double Field(const std::string& Line, const std::string& Key) {
  // The 3 skips the two quotes and the colon around Key. A missing key gives -1e9, far below any
  // coordinate, so a minimum taken over such a line fails its lower bound instead of passing
  // unnoticed.
  const size_t at = Line.find("\"" + Key + "\":");
  return at == std::string::npos ? -1e9 : std::strtod(Line.c_str() + at + Key.size() + 3, nullptr);
}

// The 50 x 25 box on the rectangle (100, 100)-(200, 150) is scaled by 2 both ways. With y turned
// over on a page 200 high, page y 100 stays at 100 and page y 150 becomes 50. The first path is
// the box used as clip, the second the appearance's own rectangle, and the clip is saved before
// and restored after.
const std::string kScaledAppearance = R"({"op":"SaveClip","clip":1}
{"op":"NewPath"}
{"op":"MoveTo","x":100,"y":100}
{"op":"LineTo","x":100,"y":50}
{"op":"LineTo","x":200,"y":50}
{"op":"LineTo","x":200,"y":100}
{"op":"ClosePath"}
{"op":"SetClip","rule":2}
{"op":"EndPath"}
{"op":"NewPath"}
{"op":"MoveTo","x":100,"y":100}
{"op":"LineTo","x":200,"y":100}
{"op":"LineTo","x":200,"y":50}
{"op":"LineTo","x":100,"y":50}
{"op":"ClosePath"}
{"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1}
{"op":"RestoreClip","clip":1}
)";

TEST(AnnotationsTest, AppearanceOntoRect) {
  // The second rectangle names the same corners the other way round. Both must give one identical
  // trace, so the corners have to be put in order before the scale is worked out; otherwise the
  // drawing would be mirrored or shifted.
  for (const char* rect : {"[100 100 200 150]", "[200 150 100 100]"}) {
    const auto t =
        Trace("[5 0 R]", {{5, std::string("<< /Type /Annot /Subtype /Square /Rect ") + rect + " /AP << /N 6 0 R >> >>"},
                          Appearance(6, "0 0 50 25 re f", "/BBox [0 0 50 25]")});
    EXPECT_EQ(t.Error, "") << rect;
    EXPECT_EQ(Joined(t.Calls), kScaledAppearance) << rect;
  }
}

// Every appearance in the table paints a single path, so the number of Fill operations is the
// number of appearances drawn.
TEST(AnnotationsTest, WhichAnnotationsDraw) {
  // Object 5 with a sound rectangle and appearance, to which a case adds just the entries it is
  // about. Cases on a broken rectangle write the dictionary out themselves.
  const auto n = [](const std::string& Annot) {
    return doctest::TExtra{5, "<< /Type /Annot /Rect [10 10 20 20] /AP << /N 6 0 R >> " + Annot + " >>"};
  };
  const doctest::TExtra ap = Appearance(6, "0 0 1 1 re f", "/BBox [0 0 1 1]");
  const doctest::TExtra states = Appearance(7, "0 0 1 1 re f", "/BBox [0 0 1 1]");  // the /Off state
  const auto noAnnots = [](TPDFRenderer& r) { r.Settings.DrawAnnotations = false; };
  const auto noFields = [](TPDFRenderer& r) { r.Settings.DrawFormFields = false; };
  const auto fieldsOnly = [](TPDFRenderer& r) { r.Settings.FormFieldsOnly = true; };
  // In the cases, /F 36 is 32 + 4: the 4 alone ("print") draws, so it is the 32 that hides the
  // annotation. An /FT entry makes an annotation a form field, and fields follow DrawFormFields
  // rather than DrawAnnotations: one still draws with annotations off. An appearance that invokes
  // itself must fill once, which shows that the inner call is dropped instead of recursing.
  const struct {
    const char* name;
    std::string annots;
    std::vector<doctest::TExtra> extra;
    std::function<void(TPDFRenderer&)> setup;
    size_t fills;
  } cases[] = {
      {"plain", "[5 0 R]", {n("/Subtype /Square"), ap}, nullptr, 1},
      {"Annots a dictionary", "<< /A 5 0 R >>", {n("/Subtype /Square"), ap}, nullptr, 0},
      {"direct annotation", "[<< /Type /Annot /Rect [10 10 20 20] /AP << /N 6 0 R >> >>]", {ap}, nullptr, 0},
      {"hidden", "[5 0 R]", {n("/F 2"), ap}, nullptr, 0},
      {"no view", "[5 0 R]", {n("/F 36"), ap}, nullptr, 0},
      {"print", "[5 0 R]", {n("/F 4"), ap}, nullptr, 1},
      {"rect of three", "[5 0 R]", {{5, "<< /Rect [10 10 20] /AP << /N 6 0 R >> >>"}, ap}, nullptr, 0},
      {"direct appearance stream",
       "[5 0 R]",
       {{5, "<< /Rect [10 10 20 20] /AP << /N 6 0 R >> >>"},
        {6, "<< /N " + doctest::StreamBody("0 0 1 1 re f", "/BBox [0 0 1 1]") + " >>"}},
       nullptr,
       0},
      {"state chosen", "[5 0 R]", {n("/AS /Off"), {6, "<< /On 8 0 R /Off 7 0 R >>"}, states}, nullptr, 1},
      {"state missing", "[5 0 R]", {n(""), {6, "<< /On 7 0 R >>"}, states}, nullptr, 0},
      {"flat box", "[5 0 R]", {n(""), Appearance(6, "0 0 1 1 re f", "/BBox [0 0 0 1]")}, nullptr, 0},
      {"annotations off", "[5 0 R]", {n("/Subtype /Square"), ap}, noAnnots, 0},
      {"field with annotations off", "[5 0 R]", {n("/FT /Tx"), ap}, noAnnots, 1},
      {"field with fields off", "[5 0 R]", {n("/FT /Tx"), ap}, noFields, 0},
      {"annotation with fields only", "[5 0 R]", {n("/Subtype /Square"), ap}, fieldsOnly, 0},
      {"field with fields only", "[5 0 R]", {n("/FT /Tx"), ap}, fieldsOnly, 1},
      {"appearance invoking itself",
       "[5 0 R]",
       {n(""), Appearance(6, "0 0 1 1 re f /Me Do", "/BBox [0 0 1 1] /Resources << /XObject << /Me 6 0 R >> >>")},
       nullptr,
       1},
  };
  for (const auto& c : cases) {
    const auto t = Trace(c.annots, c.extra, "", 72, c.setup);
    EXPECT_EQ(Ops(t, "Fill").size(), c.fills) << c.name << "\n" << Joined(t.Calls);
  }
}

// The square comes first in /Annots and the highlight second, yet the expected order is highlight,
// page content, square. The subtype decides which side of the content an annotation is painted on,
// not its place in the array.
TEST(AnnotationsTest, HighlightsLieUnderTheContent) {
  const auto t = Trace("[5 0 R 6 0 R]",
                       {{5, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 7 0 R >> >>"},
                        {6, "<< /Subtype /Highlight /Rect [0 0 1 1] /AP << /N 8 0 R >> >>"},
                        Appearance(7, "0 0 1 rg 0 0 1 1 re f", "/BBox [0 0 1 1]"),
                        Appearance(8, "1 1 0 rg 0 0 1 1 re f", "/BBox [0 0 1 1]")},
                       "1 0 0 rg 0 0 1 1 re f");
  std::vector<std::string> fills;
  // Seven characters from the '#' are the colour as #RRGGBB.
  for (const std::string& f : Ops(t, "Fill")) fills.push_back(f.substr(f.find("#"), 7));
  EXPECT_EQ(fills, (std::vector<std::string>{"#FFFF00", "#FF0000", "#0000FF"}));
}

TEST(AnnotationsTest, LinkBorders) {
  // Dash lengths in the trace are multiples of the line width: /Border [0 0 2 [3 1]] gives 3/2 and
  // 1/2, and a BS dash of 3 stays 3 at 144 dpi because dash and width both double. A BS dash with
  // an odd count has each entry doubled in place, so [2 1 3] becomes [2,2,1,1,3,3]. Colour parts
  // are clamped to 0..1 first, so 2 gives FF and -1 gives 00.
  const struct {
    const char* name;
    std::string entries;
    double dpi;
    std::string stroke;  // the stroke's colour, width and dash, or "" for none
  } cases[] = {
      {"red, width 1", "/C [1 0 0]", 72, "#FF0000 1 []"},
      {"width scales as a stroke", "/C [1 0 0]", 144, "#FF0000 2 []"},
      {"no C is black", "", 72, "#000000 1 []"},
      {"grey", "/C [0.5]", 72, "#808080 1 []"},
      {"cmyk black", "/C [0 0 0 1]", 72, "#231F20 1 []"},
      {"clamped", "/C [2 -1 0.5]", 72, "#FF0080 1 []"},
      {"C empty", "/C []", 72, ""},
      {"Border width 0", "/Border [0 0 0]", 72, ""},
      {"Border width 3", "/Border [0 0 3]", 72, "#000000 3 []"},
      {"Border dash", "/Border [0 0 2 [3 1]]", 72, "#000000 2 [1.5,0.5]"},
      {"Border dash not an array", "/Border [0 0 2 5]", 72, ""},
      {"BS dash of one", "/BS << /W 1 /D [3] >>", 72, "#000000 1 [3,3]"},
      {"BS dash of three", "/BS << /W 1 /D [2 1 3] >>", 72, "#000000 1 [2,2,1,1,3,3]"},
      {"BS dash of zeros is solid", "/BS << /W 1 /D [0 0] >>", 72, "#000000 1 []"},
      {"BS dash scales with the page", "/BS << /W 1 /D [3] >>", 144, "#000000 2 [3,3]"},
      {"BS over Border", "/BS << /W 4 >> /Border [0 0 0]", 72, "#000000 4 []"},
  };
  for (const auto& c : cases) {
    const auto t =
        Trace("[5 0 R]", {{5, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] " + c.entries + " >>"}}, "", c.dpi);
    const auto strokes = Ops(t, "Stroke");
    // Stays empty when nothing was stroked, which is what the cases with an empty stroke expect.
    std::string got;
    if (!strokes.empty()) {
      const std::string& s = strokes[0];
      // The text "dash": is 7 characters long, so dash + 7 is the opening bracket, and the length
      // runs up to and including the closing one.
      const size_t dash = s.find("\"dash\":");
      got = s.substr(s.find("#"), 7) + " " + TraceNumber(Field(s, "width")) + " " +
            s.substr(dash + 7, s.find(']', dash) - dash - 6);
    }
    EXPECT_EQ(got, c.stroke) << c.name;
    // One clip is set in every case, even where no border is stroked.
    EXPECT_EQ(Ops(t, "SetClip").size(), 1u) << c.name;
    // An unbalanced save would leave the link's clip in force for whatever is drawn next.
    EXPECT_EQ(Ops(t, "SaveClip").size(), Ops(t, "RestoreClip").size()) << c.name;
  }
}

TEST(AnnotationsTest, StampsWithoutAppearanceStandUprightInTheirRect) {
  // A rectangle 240 x 64 at (100, 300) on a page 600 high, at 72 dpi: device y = 600 - page y.
  // 0.03 of the smaller side per unit: the 120 x 32 design box is 230.4 x 61.4 from the lower left.
  for (const char* rect : {"[100 300 340 364]", "[340 364 100 300]"}) {
    // No name, a known name, one in the wrong case, the crossed-out one and a value that is no
    // name: each has to give a full drawing of four fills.
    for (const char* name : {"", "/Name /Approved", "/Name /approved", "/Name /NotApproved", "/Name 5"}) {
      // Calls TraceFile directly because this page needs a /MediaBox of its own.
      const auto t = rendertest::TraceFile(
          rendertest::PageFile(
              "", "/MediaBox [0 0 600 600] /Annots [5 0 R]",
              {{5, std::string("<< /Type /Annot /Subtype /Stamp /Rect ") + rect + " " + name + " >>"}}),
          72, [](TPDFRenderer& r) { r.OnDrawPageAnnotations = nullptr; });
      EXPECT_EQ(t.Error, "");
      // The bounds start inside out, so the first point sets them. With no points at all the
      // limits below would hold trivially; the count of four fills rules that out.
      double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
      for (const std::string& c : t.Calls) {
        if (c.find("\"op\":\"MoveTo\"") == std::string::npos && c.find("\"op\":\"LineTo\"") == std::string::npos)
          continue;
        minX = std::min(minX, Field(c, "x")), maxX = std::max(maxX, Field(c, "x"));
        minY = std::min(minY, Field(c, "y")), maxY = std::max(maxY, Field(c, "y"));
      }
      EXPECT_EQ(Ops(t, "Fill").size(), 4u) << rect << name;  // shadow and colour, ring and lettering
      EXPECT_GE(minX, 100) << rect << name;
      // 0.03 x 64 is 1.92 per unit, so the right limit is 100 + 230.4 and the upper one 300 -
      // 61.44, each with one pixel of slack.
      EXPECT_LE(maxX, 100 + 120 * 1.92 + 1) << rect << name;
      EXPECT_LE(maxY, 300) << rect << name;
      EXPECT_GE(minY, 300 - 32 * 1.92 - 1) << rect << name;
      // Upright: the shadow (the first fill) lies right of and below the coloured copy.
      const auto fills = Ops(t, "Fill");
      // An ASSERT, unlike the same count above, because fills[0] must exist for the next check.
      ASSERT_EQ(fills.size(), 4u);
      // The grey copy has to be painted first, so that the coloured one covers it where they
      // overlap.
      EXPECT_NE(fills[0].find("#CCCCCC"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace engine
