// The window's work on other threads (pages rendered by the loading workers, a rotation, a save and
// an export on a worker while the GUI thread serves the window), run by `make tsan` too.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/workspace/pages/PageActions.h"
#include "app/workspace/save/DocumentSave.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

TEST_F(MainWindowTest, ThreadsLoadRotateSaveAndExportARow) {
  const std::filesystem::path Source = CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string Copy = (dir / "tracemonkey.pdf").string();
  qmtest::CopyFixture(Source, Copy);
  Open({Copy});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Messages.empty());
  app::TKQLiner* Row = Window->Support->Rows()[0];
  ASSERT_EQ(Row->Strip->Count(), 14);
  Row->Strip->ClickPage(0, Qt::NoModifier);
  Row->Strip->ClickPage(4, Qt::ShiftModifier);
  app::RotateSelectedPages(*Window->Support, Row, 90);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Row->Modified);
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Row, Copy, true));
  EXPECT_FALSE(Row->Modified);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  EXPECT_EQ(std::atoi(qmtest::Run({"qpdf", "--show-npages", Copy}).out.c_str()), 14);
  ASSERT_TRUE(app::SaveDocumentAs(*Window->Support, Row, (dir / "pages.png").string(), 2));
  for (int i = 0; i < 14; ++i) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "pages_%05d.png", i);
    EXPECT_TRUE(std::filesystem::exists(dir / Name)) << Name;
  }
}

}  // namespace qmtest
