// Content runs on any view of a render, not only on the renderer: the view fills in what the runs
// share and answers the annotation passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/render/content/RenderView.h"
#include "engine/render/devices/RecordingDevice.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

// A minimal view that records which annotation passes it is asked for, so the tests can run page
// content and the nesting guard without a renderer. One test interprets a small page into a
// recording device and checks the calls, counts and passes; the other enters the same content
// twice.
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
  // Flips y about a height of 200: the content's point (10, 0) reaches the device as (10, 200).
  view.Matrix = {1, 0, 0, -1, 0, 200};
  TPDFRecordingDevice device;
  view.Interpret(&device, doc.PageTree->FindPage(1), nullptr, "");

  EXPECT_EQ(view.ErrorText, "");
  // Order matters here: the pass with Highlights true comes before the one with false.
  EXPECT_EQ(view.Passes, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.OperatorCounts[static_cast<size_t>(TPDFContentOp::m)], 1);
  EXPECT_EQ(view.OperatorCounts[static_cast<size_t>(TPDFContentOp::q)], 1);
  const std::string calls = rendertest::Joined(device.Calls);
  EXPECT_NE(calls.find(R"({"op":"MoveTo","x":0,"y":200})"), std::string::npos) << calls;
  EXPECT_NE(calls.find(R"({"op":"LineTo","x":10,"y":200})"), std::string::npos) << calls;
  // Matches the operator name alone, leaving stroke colour and width unchecked.
  EXPECT_NE(calls.find(R"("op":"Stroke")"), std::string::npos) << calls;
}

TEST(RenderViewTest, TheNestingGuardIsTheViews) {
  TBareView view;
  const int key = 0;
  TPDFRenderView::TNestedRun outer(view, &key);
  ASSERT_TRUE(outer.Entered());
  EXPECT_TRUE(view.IsContentInProgress(&key));
  // Same view and same key address while outer is still in scope, so entry is refused and the
  // view's ErrorText says why.
  TPDFRenderView::TNestedRun again(view, &key);
  EXPECT_FALSE(again.Entered());
  EXPECT_EQ(view.ErrorText, "Content that invokes itself is not drawn again");
}

}  // namespace
}  // namespace engine
