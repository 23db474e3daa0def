// The content interpreter as a device sees it: golden call sequences for small hand-made contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using rendertest::Joined;
using rendertest::StrokeLine;
using rendertest::TraceContent;

const std::string kFillBlack = R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})";
// The calls for "0 0 1 1 re" at 72 dpi on a page 200 points high. Device y runs downwards, so user
// y 0 lands on 200 and user y 1 on 199. The text ends in a line break, so the cases can append the
// paint call to it directly.
const std::string kUnitRect =
    R"({"op":"NewPath"}
{"op":"MoveTo","x":0,"y":200}
{"op":"LineTo","x":1,"y":200}
{"op":"LineTo","x":1,"y":199}
{"op":"LineTo","x":0,"y":199}
{"op":"ClosePath"}
)";

// One content and the exact trace it must give. The trace is compared as a whole, so a call that
// is missing, added or out of order fails the case, not just a wrong number in it.
struct GoldenCase {
  const char* name;
  // Raw bytes are allowed here. The inline image case writes the letter E as \x45, because a hex
  // escape swallows each hex digit behind it and \x01E would be read as one escape. A zero byte
  // would not work in these literals, since the string is built up to the first null.
  std::string content;
  // At 72 dpi one point is one device unit. At 300 dpi an x of 10 becomes 10 * 300 / 72 = 41.6667,
  // and the page height of 833.33 is taken up to 834, which is where user y 0 lands. Pen widths
  // scale in the same way, 2 giving 8.3333, but a width of 0 stays one device unit at both
  // resolutions.
  double dpi;
  // Entries written into the page dictionary, such as /Resources, /Rotate or a /Contents array. In
  // the array case 4 0 R names the stream that holds this case's content and 5 0 R the one added
  // through extra, so the operands "10 0" end one stream and their operator opens the next.
  std::string pageExtra;
  // Further objects for the file, as number and body. The numbers must match the references made
  // in pageExtra, such as 5 0 R.
  std::vector<doctest::TExtra> extra;
  // Calls as one JSON text per line, the last line ended too. Colours appear as bytes: a grey of
  // 0.5 is 127.5, which goes to the even 128 and so to #808080, while 1.7 is clamped to 1 and
  // gives #FFFFFF. Pure CMYK black is expected as #231F20, not as #000000.
  std::string expected;
};

TEST(InterpreterTest, GoldenTraces) {
  // The path of "0 0 m 10 0 l" at 72 dpi on an unturned page. Cases with another resolution or a
  // /Rotate entry have to spell their path out.
  const std::string line010 =
      "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":200}\n"
      "{\"op\":\"LineTo\",\"x\":10,\"y\":200}\n";
  // Dash lengths are expected in pen widths. [3 1 2] with width 2 has an odd count, so it is
  // repeated and halved into 1.5, 0.5, 1, 1.5, 0.5, 1, and a phase of 1 becomes 0.5. At 144 dpi
  // the width doubles to 4 and the dashes stay as they are. A pen of 0.5 leaves [3 2] undivided.
  // Projecting caps move one pen width from the gap to the dash, turning 1.5, 1 into 2.5, 0. A
  // list of zeros or one with a negative length gives an empty dash, which is a solid line.
  const GoldenCase cases[] = {
      {"saved translation",
       "q 1 0 0 1 10 10 cm 0 0 m 100 0 l S Q",
       72,
       "",
       {},
       "{\"op\":\"SaveClip\",\"clip\":1}\n{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":10,\"y\":190}\n"
       "{\"op\":\"LineTo\",\"x\":110,\"y\":190}\n" +
           StrokeLine() + "\n{\"op\":\"RestoreClip\",\"clip\":1}\n"},
      {"final S without blank", "0 0 m 10 0 l\nS", 72, "", {}, line010 + StrokeLine() + "\n"},
      {"lone q", "q", 72, "", {}, "{\"op\":\"SaveClip\",\"clip\":1}\n"},
      {"comment hides f", "0 0 m 10 0 l % 0 0 5 5 re f\nS", 72, "", {}, line010 + StrokeLine() + "\n"},
      {"comment right after a token", "0 0 m 10 0 l%f\rS", 72, "", {}, line010 + StrokeLine() + "\n"},
      {"unknown operator between operands",
       "0 0 foo m",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":200}\n"},
      {"rgb fill",
       "1 0 0 rg 0 0 1 1 re f",
       72,
       "",
       {},
       kUnitRect + R"({"op":"Fill","fill":"#FF0000","fillAlpha":1,"rule":1})" + "\n"},
      {"gray half rounds to even, even-odd",
       "0.5 g 0 0 1 1 re f*",
       72,
       "",
       {},
       kUnitRect + R"({"op":"Fill","fill":"#808080","fillAlpha":1,"rule":2})" + "\n"},
      {"gray clamped",
       "1.7 g 0 0 1 1 re f",
       72,
       "",
       {},
       kUnitRect + R"({"op":"Fill","fill":"#FFFFFF","fillAlpha":1,"rule":1})" + "\n"},
      {"cmyk black",
       "0 0 0 1 k 0 0 1 1 re f",
       72,
       "",
       {},
       kUnitRect + R"({"op":"Fill","fill":"#231F20","fillAlpha":1,"rule":1})" + "\n"},
      {"ICCBased N 4",
       "/CS0 cs 0 0 0 1 sc 0 0 1 1 re f",
       72,
       "/Resources << /ColorSpace << /CS0 [/ICCBased 5 0 R] >> >>",
       {{5, doctest::StreamBody("profile", "/N 4")}},
       kUnitRect + R"({"op":"Fill","fill":"#231F20","fillAlpha":1,"rule":1})" + "\n"},
      {"CalRGB and unknown spaces read as RGB",
       "/CS1 cs 0 1 0 sc 0 0 1 1 re f /Nope cs 0 0 1 sc 0 0 1 1 re f",
       72,
       "/Resources << /ColorSpace << /CS1 [/CalRGB << /WhitePoint [1 1 1] >>] >> >>",
       {},
       kUnitRect + R"({"op":"Fill","fill":"#00FF00","fillAlpha":1,"rule":1})" + "\n" + kUnitRect +
           R"({"op":"Fill","fill":"#0000FF","fillAlpha":1,"rule":1})" + "\n"},
      {"stroke colour",
       "0 0 1 RG 0 0 m 10 0 l S",
       72,
       "",
       {},
       line010 +
           R"({"op":"Stroke","stroke":"#0000FF","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})" +
           "\n"},
      {"zero-length line shows a dot",
       "2 w 10 10 m 10 10 l S",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":10,\"y\":190}\n{\"op\":\"LineTo\",\"x\":9.98,\"y\":189.98}\n" +
           StrokeLine("2") + "\n"},
      {"width 0 at 72 dpi", "0 w 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine("1") + "\n"},
      {"width 0 at 300 dpi",
       "0 w 0 0 m 10 0 l S",
       300,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":834}\n{\"op\":\"LineTo\",\"x\":41.6667,\"y\":834}\n" +
           StrokeLine("1") + "\n"},
      {"width above 1000 is 1", "1500 w 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine("1") + "\n"},
      {"dash doubled",
       "[3 1 2] 0 d 2 w 0 0 m 10 0 l S",
       72,
       "",
       {},
       line010 + StrokeLine("2", "1.5,0.5,1,1.5,0.5,1") + "\n"},
      {"dash doubled and scaled",
       "[3 1 2] 0 d 2 w 0 0 m 10 0 l S",
       144,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":400}\n{\"op\":\"LineTo\",\"x\":20,\"y\":400}\n" +
           StrokeLine("4", "1.5,0.5,1,1.5,0.5,1") + "\n"},
      {"dash phase", "[4 2] 1 d 2 w 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine("2", "2,1", "0.5") + "\n"},
      {"dash at 300 dpi in pen widths",
       "[3 2] 0 d 2 w 0 0 m 10 0 l S",
       300,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":834}\n{\"op\":\"LineTo\",\"x\":41.6667,\"y\":834}\n" +
           StrokeLine("8.3333", "1.5,1") + "\n"},
      {"dash on a page turned a quarter",
       "[3 2] 0 d 2 w 0 0 m 10 0 l S",
       72,
       "/Rotate 90",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":0}\n{\"op\":\"LineTo\",\"x\":0,\"y\":10}\n" +
           StrokeLine("2", "1.5,1") + "\n"},
      {"dash of a thin line counts pixels",
       "[3 2] 0 d 0.5 w 0 0 m 10 0 l S",
       72,
       "",
       {},
       line010 + StrokeLine("0.5", "3,2") + "\n"},
      {"projecting caps lengthen dashes",
       "[3 2] 0 d 2 w 2 J 0 0 m 10 0 l S",
       72,
       "",
       {},
       line010 +
           R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":2,"cap":2,"join":0,"miter":10,"dash":[2.5,0],"phase":0})" +
           "\n"},
      {"zero dashes draw solid", "[0 0] 0 d 2 w 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine("2") + "\n"},
      {"negative dashes draw solid", "[3 -1] 0 d 2 w 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine("2") + "\n"},
      {"empty dash", "[3 1] 0 d [] 0 d 0 0 m 10 0 l S", 72, "", {}, line010 + StrokeLine() + "\n"},
      {"fill and stroke",
       "0 0 1 1 re B",
       72,
       "",
       {},
       kUnitRect +
           R"({"op":"FillAndStroke","fill":"#000000","fillAlpha":1,"rule":1,"stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})" +
           "\n"},
      {"close, fill and stroke even-odd",
       "0 0 m 10 0 l b*",
       72,
       "",
       {},
       line010 +
           "{\"op\":\"ClosePath\"}\n"
           R"({"op":"FillAndStroke","fill":"#000000","fillAlpha":1,"rule":2,"stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})" +
           "\n"},
      {"close and stroke", "0 0 m 10 0 l s", 72, "", {}, line010 + "{\"op\":\"ClosePath\"}\n" + StrokeLine() + "\n"},
      {"clip then end",
       "0 0 m 10 0 l W n",
       72,
       "",
       {},
       line010 + "{\"op\":\"SetClip\",\"rule\":1}\n{\"op\":\"EndPath\"}\n"},
      {"caps joins miter",
       "1 J 2 j 4 M 0 0 m 10 0 l S",
       72,
       "",
       {},
       line010 +
           R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":1,"join":2,"miter":4,"dash":[],"phase":0})" +
           "\n"},
      {"TJ takes its whole array",
       "1 2 [(a) 5 (b)] TJ m",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":1,\"y\":198}\n"},
      {"BDC with nested dictionary",
       "3 4 /Span <</ActualText (x>>) /N <</A 1>> >> BDC m EMC",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":3,\"y\":196}\n"},
      {"Contents array joins its streams",
       "0 0 m 10 0",
       72,
       "/Contents [4 0 R 5 0 R]",
       {{5, doctest::StreamBody("l S")}},
       line010 + StrokeLine() + "\n"},
      {"inline image drawn, data holding EI passed",
       "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x45I\x02 EI 0 0 m",
       72,
       "",
       {},
       "{\"op\":\"SetMatrix\",\"matrix\":[1,0,0,-1,0,200]}\n{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,"
       "\"y\":200}\n"},
      {"non-finite cm changes nothing",
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "900000000000000000 0 0 900000000000000000 0 0 cm 900000000000000000 0 0 900000000000000000 0 0 cm "
       "0 0 m",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":200}\n"},
      {"exponent and 400-digit numbers read as 0",
       "1e308 0 0 1e308 0 0 cm 1" + std::string(400, '0') + " 5 m",
       72,
       "",
       {},
       "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":200}\n"},
  };
  // The last cases deal with numbers out of range. Some eighteen factors of 9e17 pass the largest
  // double, near 1.8e308, and the matrix must then stay usable, so that "0 0 m" still lands on 0,
  // 200. Operands written with an exponent or with 400 digits count as 0, which is why "1000...0 5
  // m" also gives 0, 200 under the matrix of zeros set before it.
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const rendertest::TTrace t = TraceContent(c.content, c.dpi, c.pageExtra, c.extra);
    // Checked apart from the calls and without stopping the case, so that a failure shows the
    // error text beside the trace that came with it.
    EXPECT_EQ(t.Error, "");
    EXPECT_EQ(Joined(t.Calls), c.expected);
  }
}

// A tokenizer that hands over an operator when it meets the following blank would lose the last
// one. Each content here ends right on its operator, including ' and ", which directly follow a
// string or its closing bracket.
TEST(InterpreterTest, OperatorsAtTheVeryEndAreDispatched) {
  const struct {
    const char* content;
    TPDFContentOp op;
  } cases[] = {
      {"BT (abc)'", TPDFContentOp::Quote},
      {"BT 1 2 (abc)\"", TPDFContentOp::DoubleQuote},
      {"0 0 m 1 1 l S", TPDFContentOp::S},
      {"q", TPDFContentOp::q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Declared ahead of the renderer, which holds plain pointers into it. Locals are destroyed in
    // reverse order, so the document outlives its user.
    TPDFDocument doc;
    ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile(c.content)), 0);
    // Driven by hand instead of through TraceContent, because the check needs the renderer's own
    // counters afterwards. Page, page tree and resolution are set before Render.
    TPDFRenderer r;
    r.Page = doc.PageTree->FindPage(1);
    r.PageTree = doc.PageTree.get();
    r.Resolution = 72;
    r.Render();
    // The counters are indexed by the operator's enum value. Exactly 1 also rules out an operator
    // that is dispatched a second time when the text runs out.
    EXPECT_EQ(r.OperatorCounts[static_cast<size_t>(c.op)], 1);
    EXPECT_EQ(r.ErrorText, "");
  }
}

// Width 7 is set before 150 saves and width 3 after them. The first stroke must show 3. Then 151
// restores bring back 7, and the one restore too many must leave that width alone rather than fall
// back to the default.
TEST(InterpreterTest, StateStackRestoresAndIgnoresExtraRestores) {
  std::string content = "7 w ";
  for (int i = 0; i < 150; ++i) content += "q ";
  content += "3 w 0 0 m 10 0 l S ";
  for (int i = 0; i < 151; ++i) content += "Q ";
  content += "0 0 m 10 0 l S";
  const rendertest::TTrace t = TraceContent(content);
  std::vector<std::string> strokes;
  int restores = 0;
  for (const std::string& l : t.Calls) {
    // The quotes are part of the search. They keep FillAndStroke out, as well as the lower-case
    // "stroke" key that carries the colour.
    if (l.find("\"Stroke\"") != std::string::npos) strokes.push_back(l);
    if (l.find("RestoreClip") != std::string::npos) ++restores;
  }
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0], StrokeLine("3"));
  EXPECT_EQ(strokes[1], StrokeLine("7"));
  // The surplus Q is counted as well: it changes no graphics state, but the device still gets its
  // RestoreClip.
  EXPECT_EQ(restores, 151);
}

// Ten saves fill the stack with states of width 2. Ten more, made at width 3, find it full and are
// just counted. After "4 w" the next ten Q use up that count, so the stroke still has width 4, and
// one further Q takes a real state off the stack and gives 2. Without the count the ten Q would
// empty the stack and the first stroke would already have width 2.
TEST(InterpreterTest, StateStackBoundCountsTheExtraSaves) {
  // Stands before the change to the shared limits, so that the lowered depth stays within this
  // test.
  TScopedEngineLimits limits;
  EngineLimits().MaxGraphicsStateDepth = 10;
  std::string content = "2 w ";
  for (int i = 0; i < 10; ++i) content += "q ";
  content += "3 w ";
  for (int i = 0; i < 10; ++i) content += "q ";
  content += "4 w ";
  for (int i = 0; i < 10; ++i) content += "Q ";
  content += "0 0 m 10 0 l S Q 0 0 m 10 0 l S";
  const rendertest::TTrace t = TraceContent(content);
  std::vector<std::string> strokes;
  for (const std::string& l : t.Calls)
    if (l.find("\"Stroke\"") != std::string::npos) strokes.push_back(l);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0], StrokeLine("4"));  // the ten restores past the bound restore nothing
  EXPECT_EQ(strokes[1], StrokeLine("2"));
}

// A recording device that runs nested contents from inside its fills, the way forms and glyphs do.
class NestingDevice : public TPDFRecordingDevice {
 public:
  // A plain pointer that has to be set before the first fill that runs nested content. The device
  // factories below fill it in with the renderer that is asking for the device.
  TPDFRenderer* Renderer = nullptr;
  std::vector<TPDFObject*> Nested;  // run one per outer fill, in order
  std::string FailWith;             // a fill inside nested content raises this when set
  // Above zero while nested content runs. A test can also start it at 1, which makes the page's
  // own fills take the nested branch.
  int depth = 0;
  // Index of the nested content for the coming outer fill. It moves on before that content runs,
  // so a content that fails is not run again by the following fill. Once the list is used up,
  // outer fills are just recorded.
  size_t next = 0;
  // An outer fill first interprets its nested content on this same device and then records itself,
  // so the nested calls stand before the outer Fill in the trace. Fills reached from inside that
  // content either raise or are recorded, and start no further nesting.
  void Fill() override {
    if (depth > 0) {
      // Raised before the base class is called, so a failing fill leaves no Fill in the trace.
      if (!FailWith.empty()) throw std::runtime_error(FailWith);
      TPDFRecordingDevice::Fill();
      return;
    }
    if (next < Nested.size()) {
      ++depth;
      // There is no try block around this call. The depth comes back down because Interpret
      // returns normally even when a nested fill raises, having turned the exception into an error
      // text.
      Renderer->Interpret(this, Nested[next++], nullptr, "");
      --depth;
    }
    TPDFRecordingDevice::Fill();
  }
};

// The page text is 1000 characters long and its f is character 412, so the page is well short of
// its end when the fill starts the nested text. That text reports its own progress from 2000 to
// 2100, and afterwards the page must go on from where it stood, not from 2000 or 2100.
TEST(InterpreterTest, ProgressRunsFrom2000To2100WithNestedRuns) {
  // Holds the nested string. The device keeps a bare pointer to it, so the arena has to outlive
  // the rendering.
  TPDFStructure arena;
  const std::string nestedText = "0 0 m" + std::string(300, ' ') + "1 1 l f";
  TPDFString* nested = arena.NewString(nestedText, false);
  std::string content = "0 0 m" + std::string(400, ' ') + "1 1 l f";
  content += std::string(1000 - content.size(), ' ');
  ASSERT_EQ(content.size(), 1000u);
  std::vector<int32_t> sent;
  // The callback sets up the renderer before it draws: progress message, progress receiver and the
  // factory for the device. It and the inner functions capture locals by reference, which holds
  // because the rendering ends within this call.
  const rendertest::TTrace t = rendertest::TraceFile(rendertest::PageFile(content), 72, [&](TPDFRenderer& r) {
    r.Settings.ProgressMessage = 0x8001;
    r.Settings.ProgressWParam = 7;
    r.Settings.OnProgress = [&](uint32_t msg, int32_t w, int32_t l) {
      EXPECT_EQ(msg, 0x8001u);
      EXPECT_EQ(w, 7);
      sent.push_back(l);
    };
    r.DeviceFactory = [&r, nested]() {
      auto d = std::make_unique<NestingDevice>();
      d->Renderer = &r;
      d->Nested = {nested};
      return std::unique_ptr<TPDFVantrel>(std::move(d));
    };
  });
  ASSERT_FALSE(sent.empty());
  // Three runs: the page up to its fill, the nested content whole, the rest of the page.
  std::vector<std::vector<int32_t>> runs(1);
  for (size_t i = 0; i < sent.size(); ++i) {
    // A value that does not rise starts a new run. Since an equal value also splits, the count of
    // three below proves that no progress value was sent twice in a row.
    if (i > 0 && sent[i] <= sent[i - 1]) runs.emplace_back();
    runs.back().push_back(sent[i]);
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].front(), 2000);
  EXPECT_EQ(runs[1].front(), 2000);
  EXPECT_EQ(runs[1].back(), 2100);
  // The nested run ended on 2100, so this compares the page with itself: its first value after the
  // fill must lie above its last one before it.
  EXPECT_GT(runs[2].front(), runs[0].back());
  EXPECT_EQ(runs[2].back(), 2100);
  for (const auto& run : runs) EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
  EXPECT_EQ(t.Error, "");
}

// The exception is caught at the level of the content that raised it. Page content that raises
// ends the page's drawing, while nested content that raises ends just itself and hands control
// back to the fill that started it. Both cases must leave a report with the message and the place.
TEST(InterpreterTest, ExceptionsEndTheirContentOnly) {
  TPDFStructure arena;
  TPDFString* failing = arena.NewString("0 0 m 1 1 l f", false);
  TPDFString* clean = arena.NewString("2 2 m", false);
  const std::string content = "0 0 m 1 1 l f 5 5 m";
  // The f is character 13 of the page text and of the failing nested text alike, and the position
  // reported after reading it is 14. One expected text therefore serves both halves of the test.
  const std::string report = "Rendering exception: boom\r\nToken position 14";

  // The page's own content raises: the rest is not drawn and the annotations stay away.
  int highlightPasses = 0;
  rendertest::TTrace t = rendertest::TraceFile(rendertest::PageFile(content), 72, [&](TPDFRenderer& r) {
    r.DeviceFactory = [&r]() {
      auto d = std::make_unique<NestingDevice>();
      d->Renderer = &r;
      d->depth = 1;  // every fill counts as nested: it raises
      d->FailWith = "boom";
      return std::unique_ptr<TPDFVantrel>(std::move(d));
    };
    // The handler already installed is kept and called from the new one, because the trace's own
    // count of annotation passes depends on it.
    auto passes = r.OnDrawPageAnnotations;
    r.OnDrawPageAnnotations = [passes, &highlightPasses](TPDFRenderer& rr, bool h) {
      if (h) ++highlightPasses;
      passes(rr, h);
    };
  });
  EXPECT_EQ(t.Error, report);
  EXPECT_EQ(t.AnnotationPasses, 0);
  // The pass with the flag set still runs once after the page has failed. The trace's count of
  // annotation passes stays at 0.
  EXPECT_EQ(highlightPasses, 1);
  // The page's "5 5 m" after the raising fill would show up as a move to x 5, so its absence
  // proves that the rest was not interpreted.
  for (const std::string& l : t.Calls) EXPECT_EQ(l.find("\"x\":5"), std::string::npos) << l;

  // A nested content raises: the page goes on, gets its annotations, and a later clean nested run
  // keeps the first report.
  t = rendertest::TraceFile(rendertest::PageFile(content + " 0 0 m 1 1 l f"), 72, [&](TPDFRenderer& r) {
    // The page now has two fills. The first runs the failing text, the page goes on through "5 5
    // m", and the second fill runs "2 2 m". The depth starts at 0 here, so the page's own fills do
    // not raise.
    r.DeviceFactory = [&r, failing, clean]() {
      auto d = std::make_unique<NestingDevice>();
      d->Renderer = &r;
      d->Nested = {failing, clean};
      d->FailWith = "boom";
      return std::unique_ptr<TPDFVantrel>(std::move(d));
    };
  });
  // The second nested run ends without an error and must not wipe the text left by the first.
  EXPECT_EQ(t.Error, report);
  EXPECT_EQ(t.AnnotationPasses, 1);
  bool sawPageMove = false, sawCleanMove = false;
  for (const std::string& l : t.Calls) {
    // Each line is compared whole. On a page 200 high, y 5 becomes 195 and y 2 becomes 198, so
    // neither move can be mistaken for the other.
    sawPageMove |= l == R"({"op":"MoveTo","x":5,"y":195})";
    sawCleanMove |= l == R"({"op":"MoveTo","x":2,"y":198})";
  }
  EXPECT_TRUE(sawPageMove);
  EXPECT_TRUE(sawCleanMove);
}

// What paints reach the device, one letter each: F fill, E path ended unpainted, C clip.
std::string Paints(const rendertest::TTrace& t) {
  std::string r;
  for (const std::string& l : t.Calls) {
    if (l.find("\"Fill\"") != std::string::npos) r += 'F';
    if (l.find("\"EndPath\"") != std::string::npos) r += 'E';
    if (l.find("\"SetClip\"") != std::string::npos) r += 'C';
  }
  return r;
}

// A hidden paint is expected as EndPath: the path is used up, so that it does not leak into the
// following paint, and nothing is drawn.
TEST(InterpreterTest, OptionalContent) {
  // Groups 5, 6 and 12 carry the states. Objects 7 to 11 are membership dictionaries that derive
  // theirs from a list of groups and a policy.
  const std::vector<doctest::TExtra> extra = {
      {5, "<< /Type /OCG /Name (On) >>"},
      {6, "<< /Type /OCG /Name (Off) >>"},
      {7, "<< /Type /OCMD /OCGs [6 0 R] /P /AllOff >>"},
      {8, "<< /Type /OCMD /OCGs [] /P /AnyOn >>"},
      {9, "<< /Type /OCMD /OCGs [] /P /AllOff >>"},
      {10, "<< /Type /OCMD /OCGs 5 0 R /P /Sometimes >>"},
      {11, "<< /Type /OCMD /OCGs [5 0 R 12 0 R] /P /AllOn >>"},
      {12, "<< /Type /OCG /Name (Unlisted) >>"},
  };
  const std::string page =
      "/Resources << /Properties << /on 5 0 R /off 6 0 R /allOff 7 0 R /anyOnEmpty 8 0 R /allOffEmpty 9 0 R "
      "/odd 10 0 R /allOn 11 0 R /direct << /Type /OCG >> >> >>";
  // Just group 6 is switched off. Group 12 is in no /OFF list and so counts as on, which is why
  // /AllOn over 5 and 12 shows its content.
  const std::string catalog = "/OCProperties << /OCGs [5 0 R 6 0 R 12 0 R] /D << /OFF [6 0 R] >> >>";
  // Blanks on both sides let it be joined between operators without running into them.
  const std::string R = " 0 0 1 1 re f ";
  // Hiding nests: a visible group inside a hidden one stays hidden, and BMC has to count as a
  // level, or its EMC would end the hidden part early. With an empty list of groups /AnyOn hides
  // and /AllOff shows, and a policy of unknown name hides even though its group is on. A name
  // without an entry, or a group given directly, shows. Clipping works on inside hidden content,
  // hence C before the two E.
  const struct {
    std::string content;
    std::string paints;
  } cases[] = {
      {"/OC /on BDC" + R + "EMC", "F"},
      {"/OC /off BDC" + R + "EMC" + R, "EF"},
      {"/OC /off BDC /OC /on BDC" + R + "EMC EMC", "E"},
      {"/OC /off BDC /OC /allOff BDC" + R + "EMC EMC", "E"},
      {"/OC /allOff BDC" + R + "EMC", "F"},
      {"/OC /off BDC /X BMC EMC" + R + "EMC" + R, "EF"},
      {"/OC /anyOnEmpty BDC" + R + "EMC", "E"},
      {"/OC /allOffEmpty BDC" + R + "EMC", "F"},
      {"/OC /odd BDC" + R + "EMC", "E"},
      {"/OC /allOn BDC" + R + "EMC", "F"},
      {"/OC /direct BDC" + R + "EMC", "F"},
      {"/OC /missing BDC" + R + "EMC", "F"},
      {"/OC <</Type /OCG>> BDC" + R + "EMC", "F"},
      {"/OC /off BDC EMC EMC" + R, "F"},
      {"/OC /off BDC 0 0 1 1 re W n" + R + "EMC", "CEE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::string f = rendertest::PageFile(c.content, page, extra, catalog);
    EXPECT_EQ(Paints(rendertest::TraceFile(f)), c.paints);
  }

  // A group listed twice, once on and once off, hides.
  TPDFStructure arena;
  TPDFIndRef* five = arena.NewIndRef(5, 0);
  const rendertest::TTrace twice = rendertest::TraceFile(
      rendertest::PageFile("/OC /on BDC" + R + "EMC", page, extra, catalog), 72, [&](TPDFRenderer& r) {
        // The reference comes from the test's own arena, not from the file, so the renderer can
        // match it to group 5 by its number and not by its address.
        r.OCGStates.push_back({five, false});
      });
  EXPECT_EQ(Paints(twice), "E");
}

// Inputs large enough to exhaust memory or the call stack if saves, operands or nesting grew
// without a bound. Each must end without an error and with the expected last call still made. In
// the first case that call is SaveClip, not RestoreClip, since the single Q at the end merely
// takes back one of the saves past the bound.
TEST(InterpreterTest, HostileContentEndsCleanly) {
  const struct {
    const char* name;
    std::string content;
    std::string lastCall;
  } cases[] = {
      {"a million q",
       [] {
         std::string s;
         for (int i = 0; i < 1000000; ++i) s += "q ";
         return s + "Q";
       }(),
       R"({"op":"SaveClip","clip":1})"},
      {"a million numbers",
       [] {
         // The pile of operands may be cut down, but the last two must survive for the m: 3 and 3
         // give a move to 3, 197.
         std::string s;
         for (int i = 0; i < 1000000; ++i) s += "3 ";
         return s + "m";
       }(),
       R"({"op":"MoveTo","x":3,"y":197})"},
      {"a million BDC",
       [] {
         // The name /x has no entry in the resources, so these million levels hide nothing and the
         // closing fill must still paint.
         std::string s;
         for (int i = 0; i < 1000000; ++i) s += "/OC /x BDC ";
         return s + "0 0 1 1 re f";
       }(),
       R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})"},
      {"an endless array",
       [] {
         // The array is never closed, so no operator follows it and the earlier move stays the
         // last call.
         std::string s = "5 5 m [";
         for (int i = 0; i < 1000000; ++i) s += "1 ";
         return s;
       }(),
       R"({"op":"MoveTo","x":5,"y":195})"},
      {"unbalanced text objects", "ET ET BT BT BT Q EMC 4 4 m", R"({"op":"MoveTo","x":4,"y":196})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rendertest::TTrace t = TraceContent(c.content);
    EXPECT_EQ(t.Error, "");
    ASSERT_FALSE(t.Calls.empty());
    EXPECT_EQ(t.Calls.back(), c.lastCall);
    EXPECT_LE(t.Calls.size(), 5000u);  // a q past the bound reaches no device
  }
}

// The content text obeys its own limit, or the general one where that is lower.
TEST(InterpreterTest, ContentsNamingOneStreamManyTimes) {
  // The array asks for five thousand copies of one stream of about 1 MiB, nearly 5 GB of text from
  // a small file.
  std::string contents = "/Contents [";
  for (int i = 0; i < 5000; ++i) contents += "4 0 R ";
  contents += "]";
  xreftest::TPdfBuilder b("%PDF-1.5\n");
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + contents + " >>");
  // Each copy has five bytes more than 1 MiB. The fourth starts at 3145743, still below the limit
  // of 4194304, so its m is run, while a fifth would start past it.
  b.Obj(4, doctest::StreamBody("0 0 m" + std::string(1 << 20, ' ')));
  const std::string file = doctest::Finish(b);
  for (const bool generalLower : {false, true}) {
    SCOPED_TRACE(generalLower ? "general limit lower" : "own limit lower");
    // Lives for one round of the loop. The rounds lower different limits, and the one lowered
    // first must not carry over into the second.
    TScopedEngineLimits limits;
    if (generalLower)
      EngineLimits().MaxDecodedStreamSize = 4 << 20;
    else
      EngineLimits().MaxContentStreamSize = 4 << 20;
    int decodes = 0;
    const rendertest::TTrace t = rendertest::TraceFile(
        file, 72, [&](TPDFRenderer& r) { r.OnBeforeDecode = [&decodes](TPDFStream*, TPDFObject*) { ++decodes; }; });
    // The stream is decoded once and its text reused for the further copies.
    EXPECT_EQ(decodes, 1);
    // A search backwards from position 0 can match at the start alone, so this tests a prefix and
    // leaves the rest of the message free. The moves counted below show that the text gathered up
    // to the limit is still drawn.
    EXPECT_EQ(t.Error.rfind("Content text exceeds", 0), 0u) << t.Error;
    size_t moves = 0;
    for (const std::string& l : t.Calls) moves += l.find("MoveTo") != std::string::npos;
    EXPECT_EQ(moves, 4u);  // four copies fit in 4 MiB
  }
}

// EPS output takes PostScript colour texts in place of colour values: each paint hands over the
// texts of its fill and its stroke, written at three decimals from the clamped components.
TEST(InterpreterTest, PostScriptColourTexts) {
  // CS3 leads to a profile with three components whose /Alternate, DeviceGray, has one. The count
  // in /N wins, so the space reads as RGB. Its single operand 0.75 then fills the last component
  // and the ones in front of it are 0, giving "0 0 0.75 setrgbcolor".
  const std::string icc =
      "/Resources << /ColorSpace << /CS0 [/ICCBased 5 0 R] /CS1 [/CalRGB << >>] "
      "/CS2 [/CalGray << >>] /CS3 [/ICCBased 6 0 R] >> >>";
  const std::vector<doctest::TExtra> profiles = {{5, doctest::StreamBody("profile", "/N 4")},
                                                 {6, doctest::StreamBody("profile", "/N 3 /Alternate /DeviceGray")}};
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> texts;
  } cases[] = {
      {"initial texts", "0 0 1 1 re f 0 0 m 1 1 l S", {"0 setgray", "0 setgray"}},
      {"half grey", "0.5 g 0 0 1 1 re f", {"0.5 setgray"}},
      {"grey clamped and cut to three decimals",
       "1.7 g 0 0 1 1 re f 0.12345 G 0 0 m 1 1 l S",
       {"1 setgray", "0.123 setgray"}},
      {"rgb clamped", "2 -1 0.25 rg 0 0 1 1 re f", {"1 0 0.25 setrgbcolor"}},
      {"cmyk", "0.1 0.2 0.3 0.4 k 0 0 1 1 re f", {"0.1 0.2 0.3 0.4 setcmykcolor"}},
      {"ICCBased N 4 is CMYK", "/CS0 cs 0 0 0 1 sc 0 0 1 1 re f", {"0 0 0 1 setcmykcolor"}},
      {"CalRGB is RGB", "/CS1 cs 0 1 0 sc 0 0 1 1 re f", {"0 1 0 setrgbcolor"}},
      {"CalGray is grey", "/CS2 CS 0.25 SC 0 0 m 1 1 l S", {"0.25 setgray"}},
      {"an Alternate of another count than N is not taken", "/CS3 cs 0.75 sc 0 0 1 1 re f", {"0 0 0.75 setrgbcolor"}},
      {"unknown space reads RGB", "/Nope cs 0 0 1 sc 0 0 1 1 re f", {"0 0 1 setrgbcolor"}},
      {"fill then stroke for B, b*, B*",
       "1 g 0 G 0 0 1 1 re B 0 0 1 1 re b* 0 0 1 1 re B*",
       {"1 setgray", "0 setgray", "1 setgray", "0 setgray", "1 setgray", "0 setgray"}},
      {"stroke text for s", "0 1 0 RG 0 0 m 1 1 l s", {"0 1 0 setrgbcolor"}},
      {"restored with the state", "q 1 0 0 rg Q 0 0 1 1 re f", {"0 setgray"}},
      {"n writes none", "1 g 0 0 1 1 re n", {}},
      {"non-finite components", "1e400 g 0 0 1 1 re f", {"0 setgray"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Output kind 3 selects EPS, the kind that makes the renderer send SetColorText calls.
    const rendertest::TTrace t = rendertest::TraceFile(rendertest::PageFile(c.content, icc, profiles), 72,
                                                       [](TPDFRenderer& r) { r.OutputKind = 3; });
    std::vector<std::string> texts;
    for (const std::string& call : t.Calls) {
      const std::string prefix = R"({"op":"SetColorText","text":")";
      // Cuts off the prefix and the two closing characters, a quote and a brace, which leaves the
      // bare PostScript text.
      if (call.rfind(prefix, 0) == 0) texts.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 2));
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(t.Error, "");
  }
  // Hidden content still writes its texts; only the paint is left out.
  const rendertest::TTrace hidden = rendertest::TraceFile(
      rendertest::PageFile("/OC /off BDC 0.5 g 0 0 1 1 re f EMC", "/Resources << /Properties << /off 6 0 R >> >>",
                           {{6, "<< /Type /OCG /Name (Off) >>"}},
                           "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>"),
      72, [](TPDFRenderer& r) { r.OutputKind = 3; });
  ASSERT_GE(hidden.Calls.size(), 1u);
  // The hidden fill adds no call behind its colour text.
  EXPECT_EQ(hidden.Calls.back(), R"({"op":"SetColorText","text":"0.5 setgray"})");
  EXPECT_EQ(hidden.EPSLines.end()[-2], "0.5 setgray");  // the last line before %%EOF: no fill
  EXPECT_EQ(std::count(hidden.EPSLines.begin(), hidden.EPSLines.end(), "f"), 0);
  // Other outputs paint with colour values and never see a text.
  const rendertest::TTrace raster = TraceContent("0.5 g 0 0 1 1 re f");
  for (const std::string& call : raster.Calls) EXPECT_EQ(call.find("SetColorText"), std::string::npos);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The colour a paint call carries ("fill" or "stroke"), as "#RRGGBB"; empty when absent.
std::string PaintColor(const std::string& Call, const std::string& Which) {
  // The key includes both quotes, the colon and the quote that opens the value. It therefore
  // cannot match the operator name "Fill", and the seven characters behind it are the colour with
  // its # sign.
  const std::string key = "\"" + Which + "\":\"";
  const size_t at = Call.find(key);
  return at == std::string::npos ? std::string() : Call.substr(at + key.size(), 7);
}

// Colour spaces of the resources below: ICC CMYK, Separation over grey and CMYK, DeviceN over
// CMYK, Indexed, Lab, Pattern, and two names for one Separation object.
const std::string kSpaces =
    "/Resources << /ColorSpace << /ICC [/ICCBased 5 0 R] /Grey 6 0 R /Gold [/Separation /Gold /DeviceCMYK "
    "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] >>] "
    "/CM [/DeviceN [/Cyan /Magenta] /DeviceCMYK 7 0 R] /Pal [/Indexed /DeviceRGB 1 <FF000000FF00>] "
    "/GreyPal [/Indexed /DeviceGray 1 <4080>] /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] "
    "/Same 6 0 R /Pat [/Pattern /DeviceRGB] /Bad [/ICCBased 8 0 R] /IccLab [/ICCBased 10 0 R] >> >>";
// The function of object 7 pushes two zeros on top of its two inputs, so the tints 1 and 0 become
// the CMYK colour 1 0 0 0. Objects 8 and 10 are profiles with three components whose /Alternate
// cannot be used as it stands, and they read as RGB. The order matters too: a later test takes the
// first four entries by their index.
const std::vector<doctest::TExtra> kSpaceObjects = {
    {5, doctest::StreamBody("profile", "/N 4")},
    {6, "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>]"},
    {7, doctest::StreamBody("{ 0 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]")},
    {8, doctest::StreamBody("profile", "/N 3 /Alternate /Separation1476395008")},
    {10, doctest::StreamBody("profile", "/N 3 /Alternate /Lab")},
};

TEST(InterpreterTest, ColourSpacesAndOperators) {
  const struct {
    const char* name;
    std::string content;
    // Left empty where the raster colour is not compared, as for the Separation in CMYK.
    std::string color;  // of the first paint, fill or stroke by the paint
    std::string text;   // its PostScript colour text
  } cases[] = {
      {"half grey", "0.5 g 0 0 1 1 re f", "#808080", "0.5 setgray"},
      {"grey above 1 clamped", "1.5 g 0 0 1 1 re f", "#FFFFFF", "1 setgray"},
      {"rgb clamped", "1.2 -0.1 0.5 rg 0 0 1 1 re f", "#FF0080", "1 0 0.5 setrgbcolor"},
      {"ICC with N 4 is CMYK", "/ICC cs 0 0 0 1 sc 0 0 1 1 re f", "#231F20", "0 0 0 1 setcmykcolor"},
      {"Separation over grey", "/Grey cs 0.25 sc 0 0 1 1 re f", "#404040", "0.25 0.25 0.25 setrgbcolor"},
      {"Separation stroke", "/Grey CS 1 SCN 0 0 m 1 1 l S", "#FFFFFF", "1 1 1 setrgbcolor"},
      {"Separation in CMYK", "/Gold cs 0.5 scn 0 0 1 1 re f", "",
       "0 0.5 1 0 (Gold) findcmykcustomcolor 0.5 setcustomcolor"},
      {"DeviceN in CMYK", "/CM cs 1 0 sc 0 0 1 1 re f", "#00ADEF",
       "1 0 0 0 ([Cyan,Magenta]) findcmykcustomcolor 1 0 setcustomcolor"},
      {"Indexed", "/Pal cs 1 sc 0 0 1 1 re f", "#00FF00", "0 1 0 setrgbcolor"},
      {"Indexed index clipped", "/Pal cs 9 sc 0 0 1 1 re f", "#00FF00", "0 1 0 setrgbcolor"},
      {"Indexed over grey", "/GreyPal cs 1 sc 0 0 1 1 re f", "#808080", "0.502 0.502 0.502 setrgbcolor"},
      {"Lab", "/L cs 100 0 0 sc 0 0 1 1 re f", "#FFFFFF", "1 1 1 setrgbcolor"},
      {"pattern not found paints white", "/Pattern cs /P0 scn /P1 scn 0 0 1 1 re f", "#FFFFFF", "0 setgray"},
      {"sc in a pattern space", "/Pat cs 1 0 0 sc 0 0 1 1 re f", "#FFFFFF", "0 setgray"},
      {"cs keeps the colour", "0.5 g /Grey cs 0 0 1 1 re f", "#808080", "0.5 setgray"},
      {"colours ignored after d1", "0 0 0 0 1 1 d1 1 0 0 rg 0 0 1 1 re f", "#000000", "0 setgray"},
      {"a handle named by the file is no space: RGB", "/Bad cs 0.5 sc 0 0 1 1 re f", "#000080", "0 0 0.5 setrgbcolor"},
      {"a profile's Alternate naming a special family: RGB", "/IccLab cs 1 0 0 sc 0 0 1 1 re f", "#FF0000",
       "1 0 0 setrgbcolor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = rendertest::PageFile(c.content, kSpaces, kSpaceObjects);
    const rendertest::TTrace t = rendertest::TraceFile(file);
    EXPECT_EQ(t.Error, "");
    // A content that ends in S is checked by its stroke, the others by their fill.
    const bool stroke = c.content.back() == 'S';
    std::string color;
    for (const std::string& call : t.Calls)
      if (call.find(stroke ? "\"Stroke\"" : "\"Fill\"") != std::string::npos) {
        color = PaintColor(call, stroke ? "stroke" : "fill");
        break;
      }
    if (!c.color.empty()) {
      EXPECT_EQ(color, c.color);
    }
    // The same file is drawn a second time for EPS, because a raster run carries no colour texts
    // and one run cannot serve both checks.
    const rendertest::TTrace eps = rendertest::TraceFile(file, 72, [](TPDFRenderer& r) { r.OutputKind = 3; });
    const std::string prefix = R"({"op":"SetColorText","text":")";
    std::string text;
    for (const std::string& call : eps.Calls)
      if (call.rfind(prefix, 0) == 0) {
        text = call.substr(prefix.size(), call.size() - prefix.size() - 2);
        break;
      }
    EXPECT_EQ(text, c.text);
  }
}

// A space must be found again by the object that defines it, not by its name. Two names for object
// 6 share one space, while a form that uses the name /Grey for something else must get its own.
TEST(InterpreterTest, ColourSpacesAreKeptByObject) {
  // A form-like stream whose own /Grey is another Separation than the page's /Grey.
  const std::vector<doctest::TExtra> extra = {
      kSpaceObjects[0],
      kSpaceObjects[1],
      kSpaceObjects[2],
      kSpaceObjects[3],
      {9, doctest::StreamBody("/Grey cs 1 sc 0 0 1 1 re f",
                              "/Resources << /ColorSpace << /Grey [/Separation /Spot /DeviceGray "
                              "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] >>] >> >>")}};
  std::string content = "/Grey cs /Same cs 1 sc 0 0 1 1 re f";
  // A thousand rounds of selecting the same spaces would show up at once in the counts below if
  // each cs made a new one. /Gold adds the second Separation beside the one shared by /Grey and
  // /Same.
  for (int i = 0; i < 1000; ++i) content += " /L cs /Pal cs /CM cs /Gold cs";
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile(content, kSpaces, extra)), 0);
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.Resolution = 72;
  r.Render();
  EXPECT_EQ(r.ErrorText, "");
  // Two names of one object give one space; a thousand cs of the same resources make no more.
  EXPECT_EQ(r.SeparationSpaces.size(), 2u);
  EXPECT_EQ(r.LabSpaces.size(), 1u);
  EXPECT_EQ(r.IndexedSpaces.size(), 1u);
  EXPECT_EQ(r.DeviceNSpaces.size(), 1u);
  TPDFRecordingDevice device;
  TPDFObject* form = doc.ResolveObject(9);
  ASSERT_NE(form, nullptr);
  // The stream serves twice, as the content to run and as the holder of the resources to look
  // names up in, so /Grey here means the form's own space.
  r.Interpret(&device, form, form, "");
  EXPECT_EQ(r.SeparationSpaces.size(), 3u);
  std::string color;
  for (const std::string& call : device.Calls)
    if (call.find("\"Fill\"") != std::string::npos) color = PaintColor(call, "fill");
  // The form's tint function ends at 0.5, so tint 1 gives #808080. The page's space of the same
  // name would give #FFFFFF, which makes a mix-up visible.
  EXPECT_EQ(color, "#808080");
  // Freed spaces leave no handle behind.
  r.ClearCaches();
  EXPECT_TRUE(r.SeparationSpaces.empty());
  // Every slot of the handle table must be null after the caches are cleared; the slots themselves
  // may stay.
  EXPECT_EQ(std::count(r.Handles.begin(), r.Handles.end(), nullptr), static_cast<std::ptrdiff_t>(r.Handles.size()));
}

TEST(InterpreterTest, HostileColourSpacesEndFast) {
  // Each space's colour is black or any colour at all; what matters is that each ends at once and
  // the page goes on to its last fill.
  std::string doubling = "{ 1";
  // Each copy doubles what lies on the stack, so forty of them would leave about 2 to the power of
  // 40 values. The shift is made on a 64-bit value because counts from 31 up do not fit an int.
  for (int i = 0; i < 40; ++i) doubling += " " + std::to_string(int64_t(1) << i) + " copy";
  doubling += " }";
  // Object 5 names itself as both of its parts, which would recurse without end. Object 7 claims
  // 1073741824 samples but brings ten bytes, and objects 8 and 9 have sample widths of 0 and 64
  // bits.
  const std::vector<doctest::TExtra> extra = {
      {5, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [5 0 R 5 0 R] >>"},
      {6, doctest::StreamBody(doubling, "/FunctionType 4 /Domain [0 1] /Range [0 1]")},
      {7, doctest::StreamBody("0123456789",
                              "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1073741824] "
                              "/BitsPerSample 8")},
      {8, doctest::StreamBody("0123456789", "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0")},
      {9, doctest::StreamBody("0123456789", "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 64")},
  };
  std::string resources = "/Resources << /ColorSpace << /Big [/Indexed /DeviceRGB 1000000 <102030>] ";
  std::string content = "/Big cs 999999 sc 0 0 1 1 re f ";
  // The range must match the object numbers above, as each space /S5 to /S9 refers to the function
  // of the same number.
  for (int n = 5; n <= 9; ++n) {
    const std::string name = "/S" + std::to_string(n);
    resources += name + " [/Separation /A /DeviceGray " + std::to_string(n) + " 0 R] ";
    content += name + " cs 0.5 sc 0 0 1 1 re f ";
  }
  resources += ">> >>";
  content += "0 1 0 rg 0 0 1 1 re f";
  const rendertest::TTrace t = rendertest::TraceFile(rendertest::PageFile(content, resources, extra));
  EXPECT_EQ(t.Error, "");
  std::vector<std::string> fills;
  for (const std::string& call : t.Calls)
    if (call.find("\"Fill\"") != std::string::npos) fills.push_back(PaintColor(call, "fill"));
  // One fill from the large palette, five from the functions and the green one at the end. The
  // exact count shows that no space stopped the page or swallowed its paint.
  ASSERT_EQ(fills.size(), 7u);
  EXPECT_EQ(fills[0], "#000000");  // the palette's one entry, zeros past it
  EXPECT_EQ(fills.back(), "#00FF00");
}

}  // namespace
}  // namespace engine
