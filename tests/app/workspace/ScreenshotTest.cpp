// The main window under an X server of its own (ctest's WindowScreenshots test) against the goldens:
// two rows of thumbnails, a selection, an insertion marker and the processing panel.
#include <QApplication>
#include <QCursor>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/shell/skin/ModuleSkin.h"
#include "tests/app/GoldenPictures.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

class WindowScreenshot : public MainWindowTest {
 protected:
  void SetUp() override {
    if (!getenv("QM_SCREENSHOTS")) GTEST_SKIP() << "screenshots run under xvfb-run (ctest's WindowScreenshots test)";
    MainWindowTest::SetUp();
    QCursor::setPos(0, 0);  // no control under the pointer: none is drawn hot
  }
  QImage Shot() {
    QApplication::processEvents();
    return Window->grab().toImage();
  }
};

}  // namespace

TEST_F(WindowScreenshot, RowsSelectionMarkerAndProcessingPanel) {
  const std::filesystem::path Basic = CorpusDir() / "pdf/basic";
  const std::string First = (Basic / "pypdf-pdflatex-4-pages.pdf").string();
  const std::string Second = (Basic / "pypdf-multicolumn.pdf").string();
  if (!std::filesystem::exists(First) || !std::filesystem::exists(Second)) QM_SKIP_CORPUS("pdf/basic");
  Open({First, Second});
  Window->resize(900, 560);
  ASSERT_EQ(Window->size(), QSize(900, 560));
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 2; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Messages.empty());
  CheckAgainstGolden("window_two_rows", Shot());

  app::TKQCollection* Strip = Window->Support->Rows()[0]->Strip;
  Strip->ClickPage(1, Qt::NoModifier);
  Strip->ClickPage(2, Qt::ShiftModifier);
  CheckAgainstGolden("window_selection", Shot());

  Strip->ShowMarker(0, 1);
  CheckAgainstGolden("window_insertion_marker", Shot());
  Strip->ShowMarker(-1, 0);

  bool Cancel = false;
  Window->SupportBusy(nullptr, true);
  Window->SupportProgress(nullptr, &Cancel, 12, 1);
  CheckAgainstGolden("window_processing", Shot());
  Window->SupportBusy(nullptr, false);
}

// The window as the program shows it, with the built-in skin: the frame's caption band, the panels,
// the current row's band and the processing panel in the skin's colours.
TEST_F(WindowScreenshot, SkinnedWindowWithACurrentRowAndTheProcessingPanel) {
  const std::filesystem::path Basic = CorpusDir() / "pdf/basic";
  const std::string First = (Basic / "pypdf-pdflatex-4-pages.pdf").string();
  const std::string Second = (Basic / "pypdf-multicolumn.pdf").string();
  if (!std::filesystem::exists(First) || !std::filesystem::exists(Second)) QM_SKIP_CORPUS("pdf/basic");
  app::LoadSkin();
  Open({First, Second});
  Window->resize(900, 560);
  ASSERT_EQ(Window->size(), QSize(900, 560));
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 2; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Messages.empty());
  Window->Support->Rows()[1]->Strip->ClickPage(0, Qt::NoModifier);
  bool Cancel = false;
  Window->SupportBusy(nullptr, true);
  Window->SupportProgress(nullptr, &Cancel, 12, 1);
  CheckAgainstGolden("window_skinned", Shot());
  Window->SupportBusy(nullptr, false);
}

}  // namespace qmtest
