// The program's main window, driven as a user drives it in an offscreen session.
#include <QApplication>
#include <QTest>

#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

TEST_F(MainWindowTest, OpensWithItsToolsAndClosesByTheCloseTool) {
  Open({});
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->width(), 730);
  EXPECT_EQ(Window->height(), 556);
  // Every tool is enabled once start-up is over; no command-line file makes no row.
  for (uint8_t Tag = 0; Tag <= 7; ++Tag) EXPECT_TRUE(Window->Tools->ItemEnabled(Tag)) << int(Tag);
  EXPECT_TRUE(Window->Support->Rows().empty());
  QTest::mouseClick(Window->Tools->Picture(7), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, 2000));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindowTest, RefusesToCloseWhileBusy) {
  Open({});
  Window->Support->SetBusy(nullptr, true);
  EXPECT_TRUE(Window->PnProc->isVisible());
  Window->close();
  QApplication::processEvents();
  EXPECT_TRUE(Window->isVisible());
  Window->Support->SetBusy(nullptr, false);
  EXPECT_FALSE(Window->PnProc->isVisible());
  Window->close();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, 2000));
}

TEST_F(MainWindowTest, TextProviderServesRowAndMenuTexts) {
  Open({});
  struct {
    int32_t Id;
    const char* Text;
  } const Cases[] = {{1, "Load PDF File"}, {3, "pages"}, {10, "Close"}, {16, "Select All"},
                     {22, "Split"},        {11, "<11>"}, {0, "<0>"}};
  for (const auto& C : Cases) {
    std::string T;
    Window->SupportGetText(C.Id, T);
    EXPECT_EQ(T, C.Text) << C.Id;
  }
}

}  // namespace qmtest
