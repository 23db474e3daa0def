// Content runs on any view of a render, not only on the renderer: the view fills in what the runs
// share and answers the annotation passes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/devices/RecordingDevice.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

class TBareView final : public TPDFRenderView {
 public:
  std::vector<bool> Passes;
  bool DrawAnnotationPass(bool Highlights) override {
    Passes.push_back(Highlights);
    return true;
  }
};

TEST(RenderViewTest, APageRunsOnAViewOfItsOwn) {
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("0 0 m 10 0 l S q Q")), 0);
  TBareView view;
  view.Resolution = 72;
  view.Matrix = {1, 0, 0, -1, 0, 200};
  TPDFRecordingDevice device;
  view.Interpret(&device, doc.PageTree->FindPage(1), nullptr, "");

  EXPECT_EQ(view.ErrorText, "");
  EXPECT_EQ(view.Passes, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.OperatorCounts[static_cast<size_t>(TPDFContentOp::m)], 1);
  EXPECT_EQ(view.OperatorCounts[static_cast<size_t>(TPDFContentOp::q)], 1);
  const std::string calls = rendertest::Joined(device.Calls);
  EXPECT_NE(calls.find(R"({"op":"MoveTo","x":0,"y":200})"), std::string::npos) << calls;
  EXPECT_NE(calls.find(R"({"op":"LineTo","x":10,"y":200})"), std::string::npos) << calls;
  EXPECT_NE(calls.find(R"("op":"Stroke")"), std::string::npos) << calls;
}

TEST(RenderViewTest, TheNestingGuardIsTheViews) {
  TBareView view;
  const int key = 0;
  TPDFRenderView::TNestedRun outer(view, &key);
  ASSERT_TRUE(outer.Entered());
  EXPECT_TRUE(view.IsContentInProgress(&key));
  TPDFRenderView::TNestedRun again(view, &key);
  EXPECT_FALSE(again.Entered());
  EXPECT_EQ(view.ErrorText, "Content that invokes itself is not drawn again");
}

// What one render of page 1 of File did against the page's work budget.
struct TBudgetRun {
  std::string Error;
  int64_t Work = 0, AtLastStart = 0;
  size_t Calls = 0;
  std::vector<TPDFDiagnostic> Warnings;
};

TBudgetRun RenderUnderBudget(const std::string& File) {
  TBudgetRun run;
  TPDFDocument doc;
  EXPECT_EQ(doctest::LoadBytes(doc, File), 0);
  doc.Diagnostics.Clear();
  std::vector<std::string> calls;
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.Resolution = 72;
  r.Diagnostics = &doc.Diagnostics;
  r.DeviceFactory = [&calls]() {
    auto d = std::make_unique<TPDFRecordingDevice>();
    d->Target = &calls;
    return std::unique_ptr<TPDFVantrel>(std::move(d));
  };
  r.Render();
  run.Error = r.ErrorText;
  run.Work = r.PageWork();
  run.AtLastStart = r.WorkAtLastStart();
  run.Calls = calls.size();
  run.Warnings = doc.Diagnostics.Entries();
  return run;
}

std::string Form(const std::string& Content, const std::string& Extra = "") {
  return doctest::StreamBody(Content, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + Extra);
}

// Forms calling each other many times over, the same in an annotation's appearance, groups two
// calls deep, one huge path, a long stroke painted with a tiling pattern, one string of a hundred
// thousand glyphs whose outlines go to the device and a long form of blanks drawn many times (its
// text taken in at each run): each is cut where the
// page's work passes its budget, no operator starts past it, the rest of the page is not drawn and
// the diagnostics say so; a page that fits draws whole.
TEST(RenderViewTest, APageStopsWhereItsWorkPassesTheBudget) {
  TScopedEngineLimits limits;
  EngineLimits().MaxPageWork = 200000;
  std::string leaf, zigzag = "0 0 m ", stroke = "/Pattern CS /P SCN 0 0 m ";
  for (int i = 0; i < 1000; ++i) leaf += std::to_string(i % 200) + " 0 m 0 " + std::to_string(i % 200) + " l S ";
  for (int i = 0; i < 20000; ++i) zigzag += std::to_string(i % 2 * 200) + " " + std::to_string(i / 100) + " l ";
  for (int i = 0; i < 20000; ++i) stroke += std::to_string(i * 37 % 200) + " " + std::to_string(i * 91 % 200) + " l ";
  std::vector<doctest::TExtra> forms;
  for (int k = 0; k < 3; ++k) {
    std::string calls;
    for (int i = 0; i < 16; ++i) calls += "/F Do ";
    forms.push_back({10 + k, Form(calls, "/Resources << /XObject << /F " + std::to_string(11 + k) + " 0 R >> >>")});
  }
  forms.push_back({13, Form(leaf)});
  std::vector<doctest::TExtra> annotated = forms;
  annotated.push_back({20, "<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /AP << /N 10 0 R >> >>"});
  std::vector<doctest::TExtra> groups;
  for (int k = 0; k < 60; ++k)
    groups.push_back({10 + k, Form(k < 59 ? "/F Do /F Do" : "0 0 1 rg 10 10 50 50 re f",
                                   "/Group << /S /Transparency >> /Resources << /XObject << /F " +
                                       std::to_string(11 + k) + " 0 R >> >>")});
  const std::vector<doctest::TExtra> pattern = {
      {30, doctest::StreamBody("1 0 0 rg 0 0 5 5 re f",
                               "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                               "/XStep 10 /YStep 10 /Resources << >>")}};
  const std::string xobject = "/Resources << /XObject << /F 10 0 R >> >>";
  // A form of nothing but blanks holds no operator, yet each run of it takes its text in again.
  std::string blankCalls;
  for (int i = 0; i < 1000; ++i) blankCalls += "/F Do ";
  const std::vector<doctest::TExtra> blank = {
      {10, Form(pdfbase::FlateCompress(std::string(256 << 10, ' ')), "/Filter /FlateDecode")}};
  const struct {
    const char* name;
    std::string file;
    bool cut;
  } cases[] = {
      {"forms calling forms", rendertest::PageFile("/F Do", xobject, forms), true},
      {"an annotation's appearance", rendertest::PageFile("", "/Annots [20 0 R]", annotated), true},
      {"groups two calls deep", rendertest::PageFile("/F Do", xobject, groups), true},
      {"one huge path", rendertest::PageFile(zigzag + "B 0 0 1 rg 0 0 10 10 re f"), true},
      {"a long stroke painted with cells",
       rendertest::PageFile(stroke + "S", "/Resources << /Pattern << /P 30 0 R >> >>", pattern), true},
      {"one Tj of many glyphs drawn as outlines",
       rendertest::PageFile("BT /F1 12 Tf 0 100 Td (" + std::string(100000, 'A') + ") Tj ET",
                            "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
       true},
      {"a form of blanks drawn a thousand times", rendertest::PageFile(blankCalls, xobject, blank), true},
      {"a page that fits", rendertest::PageFile(leaf), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBudgetRun run = RenderUnderBudget(c.file);
    EXPECT_LE(run.AtLastStart, EngineLimits().MaxPageWork);
    if (!c.cut) {
      EXPECT_EQ(run.Error, "");
      EXPECT_TRUE(run.Warnings.empty());
      EXPECT_GT(run.Calls, 2000u);
      continue;
    }
    EXPECT_EQ(run.Error, "The page's work passes its budget of 200000 units; the rest of the page is not drawn");
    ASSERT_EQ(run.Warnings.size(), 1u);
    EXPECT_EQ(run.Warnings[0].Kind, TPDFDiagnosticKind::LimitSkipped);
    EXPECT_NE(run.Warnings[0].Message.find("the rest of the page is not drawn"), std::string::npos);
    // Device calls are part of the work: what was drawn stays within the budget.
    EXPECT_LT(run.Calls, 200000u);
  }
}

}  // namespace
}  // namespace engine
