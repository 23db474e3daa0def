// The rows list in the real window: the wheel over it, its scroll bar, where new rows go and what
// new documents are called.
#include <QApplication>
#include <QTest>

#include "app/workspace/Component.h"
#include "app/workspace/Container.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

class RowsListTest : public MainWindowTest {
 protected:
  void OpenRows(int Rows) {
    if (!OpenCopies("pdf/basic/pdfjs-tracemonkey.pdf", Rows)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  }
  app::TKQComponent* List() { return Window->Support->Comp; }
  app::TKQLiner* Row(size_t I) { return Window->Support->Rows().at(I); }
  // A wheel turned at Local of W, delivered as the window delivers it: to the deepest widget there.
  static void Turn(QWidget* W, QPoint Local, int Delta) {
    QWidget* Target = W->childAt(Local);
    if (!Target) Target = W;
    const QPoint Global = W->mapToGlobal(Local);
    QWheelEvent E(QPointF(Target->mapFromGlobal(Global)), QPointF(Global), QPoint(), QPoint(0, Delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Target, &E);
  }
  // How far the rows have moved up.
  int Scrolled() { return -List()->Container->y(); }
};

// Over a row's empty part the wheel walks up to the list, which moves 60 pixels a notch within its
// ends; over a strip the strip takes it and the list stays; over the scroll bar the list moves too.
TEST_F(RowsListTest, TheWheelOverARowMovesTheListHalfTheDelta) {
  OpenRows(3);
  ASSERT_TRUE(List()->ScrollBar->isEnabled());
  const int Overflow = List()->Container->height() - List()->height();
  ASSERT_GT(Overflow, 120);
  const QPoint Header(Row(0)->width() / 2, 4);  // the row's own empty part
  ASSERT_EQ(app::ControlAtMouse(Row(0), Row(0)->mapToGlobal(Header)), List());
  Turn(Row(0), Header, -120);
  EXPECT_EQ(Scrolled(), 60);
  Turn(Row(0), Header, -120);
  EXPECT_EQ(Scrolled(), 120);
  Turn(Row(0), Header, 120);
  EXPECT_EQ(Scrolled(), 60);
  for (int i = 0; i < 10; ++i) Turn(List()->ScrollBar, QPoint(8, 40), -120);
  EXPECT_EQ(Scrolled(), Overflow);
  for (int i = 0; i < 10; ++i) Turn(List(), List()->mapFromGlobal(Row(1)->mapToGlobal(Header)), 120);
  EXPECT_EQ(Scrolled(), 0);
  // The strip takes the wheel for itself.
  app::TKQCollection* Strip = Row(0)->Strip;
  Turn(Strip, QPoint(80, 80), -120);
  EXPECT_EQ(Scrolled(), 0);
  EXPECT_EQ(Strip->ScrollPosition(), 120);
}

// With rows that fit, nobody below the workspace wants the wheel: the list does not move.
TEST_F(RowsListTest, RowsThatFitTakeNoWheel) {
  OpenRows(1);
  EXPECT_FALSE(List()->ScrollBar->isEnabled());
  int Wheels = 0;
  Window->Support->OnMouseWheel = [&](int32_t Delta) { Wheels += Delta; };
  const QPoint Header(Row(0)->width() / 2, 4);
  EXPECT_EQ(app::ControlAtMouse(Row(0), Row(0)->mapToGlobal(Header)), Window->Support);
  Turn(Row(0), Header, -120);
  EXPECT_EQ(Scrolled(), 0);
  EXPECT_EQ(Wheels, -120);  // the workspace's own event had it
  Window->Support->OnMouseWheel = nullptr;
}

}  // namespace

}  // namespace qmtest
