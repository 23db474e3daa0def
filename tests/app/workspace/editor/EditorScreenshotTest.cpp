// The page editor under an X server of its own (ctest's WindowScreenshots test) against the goldens:
// a page with one object of each kind placed, and each panel.
#include <QApplication>
#include <QCursor>
#include <cstdlib>

#include "tests/app/GoldenPictures.h"
#include "tests/app/workspace/editor/EditorFixture.h"

namespace qmtest {

namespace {

class WindowScreenshotEditor : public PageEditorTest {
 protected:
  void SetUp() override {
    if (!getenv("QM_SCREENSHOTS")) GTEST_SKIP() << "screenshots run under xvfb-run (ctest's WindowScreenshots test)";
    PageEditorTest::SetUp();
    QCursor::setPos(0, 0);  // no control under the pointer: none is drawn hot
  }
  static QImage Shot(app::TViewFrm& E) {
    QApplication::processEvents();
    return E.grab().toImage();
  }
};

}  // namespace

TEST_F(WindowScreenshotEditor, PageWithEveryKindPlacedAndEachPanel) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string Mark = MarkPicture();
  app::TViewFrm::PictureDialogHook = [&] { return Mark; };
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    // Each panel with its defaults, before a picture is chosen: a chosen one is kept under a
    // name with the time in it.
    for (int32_t Panel = 0; Panel < E.AdvNavBar->PanelCount(); ++Panel) {
      H.Tab(Panel);
      E.setFocus();
      CheckAgainstGolden("editor_panel_" + std::to_string(Panel), Shot(E));
    }
    H.Tab(1);
    H.Click(E.Panels[1].Browse);
    H.Place(1);
    H.Drag(H.Center(1), H.At(500, 400));
    H.Tab(2);
    H.Click(E.Panels[2].Browse);
    H.Type(E.Panels[2].Content, "Signed here");
    H.Place(2);
    H.Drag(H.Center(2), H.At(1900, 400));
    H.Tab(3);
    H.Place(3);
    H.Drag(H.Center(3), H.At(1275, 1300));
    H.Tab(4);
    H.Type(E.Panels[4].Content, "Alpha line\nBravo line\nCharlie line");
    H.Place(4);
    H.Drag(H.Center(4), H.At(700, 2700));
    H.Tab(5);
    E.Panels[5].NoteType->setCurrentIndex(4);
    H.Click(E.Panels[5].Date);
    H.Place(5);
    H.Drag(H.Center(5), H.At(2300, 2900));
    H.Tab(6);
    H.Type(E.Panels[6].Title, "Approved (draft)");
    H.Place(6);
    H.Drag(H.Center(6), H.At(1900, 2300));
    ASSERT_EQ(E.Image->LayersCount(), 7);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    // The last placed object stays selected: its handles are part of the picture.
    E.setFocus();
    CheckAgainstGolden("editor_every_kind", Shot(E));
    Answers.push_back({platform::ui::mrNo, ""});
  });
}

}  // namespace qmtest
