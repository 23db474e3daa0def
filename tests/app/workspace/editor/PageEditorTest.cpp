// The page editor window on the real main window, offscreen: opening, caption and arrows, keys,
// zoom and the close question.
#include "tests/app/workspace/editor/EditorFixture.h"

namespace qmtest {

TEST_F(PageEditorTest, OnePageDocumentShowsPageOneOfOneAndEscClosesAtOnce) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfium-hello_world.pdf");
  if (!Strip) GTEST_SKIP() << CorpusMissing("pdf/basic/pdfium-hello_world.pdf");
  uint8_t Nav = 255;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EXPECT_EQ(E.ToolBarPager->Caption, "Page 1 / 1");
    EXPECT_FALSE(E.ImgLeft->isEnabled());
    EXPECT_FALSE(E.ImgRight->isEnabled());
    EXPECT_NEAR(E.Scale.DPI, 300, 0.01);
    QTest::keyClick(E.Image, Qt::Key_Right);
    QTest::keyClick(E.Image, Qt::Key_Left);
    EXPECT_TRUE(E.isVisible());
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
    Nav = E.NavResult;
  });
  EXPECT_EQ(Nav, 1);
  EXPECT_TRUE(Messages.empty());
}

}  // namespace qmtest
