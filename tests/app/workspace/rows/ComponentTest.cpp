// The rows list in the real window: the wheel over it, its scroll bar, where new rows go and what
// new documents are called.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/shell/controls/PictureControls.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Container.h"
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
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(List()->ScrollBar->isEnabled());
  const int Overflow = List()->Container->height() - List()->height();
  ASSERT_GT(Overflow, 120);
  EXPECT_EQ(Scrolled(), Overflow);  // the last row came last
  List()->ScrollBar->setValue(0);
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
  if (IsSkipped() || HasFatalFailure()) return;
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

// The scroll bar shows only while the rows do not fit, and a new row brings the list to its end.
TEST_F(RowsListTest, TheScrollBarShowsOnlyWhenRowsOverflowAndANewRowScrollsToTheEnd) {
  OpenRows(2);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_FALSE(List()->ScrollBar->isVisible());
  EXPECT_EQ(Scrolled(), 0);
  Window->ToolClick(nullptr, 0);  // New
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Window->Support->Rows().size(), 3u);
  EXPECT_TRUE(List()->ScrollBar->isVisible());
  EXPECT_TRUE(List()->ScrollBar->isEnabled());
  const int Overflow = List()->Container->height() - List()->height();
  EXPECT_EQ(Scrolled(), Overflow);
  List()->ScrollBar->setValue(0);
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Scrolled(), List()->Container->height() - List()->height());
  EXPECT_GT(Scrolled(), Overflow);
  // Closed again down to rows that fit: no bar.
  for (int i = 0; i < 2; ++i) List()->RemoveDocument(Row(Window->Support->Rows().size() - 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Support->Rows().size() == 2; }, qmtest::Patience(5000)));
  EXPECT_FALSE(List()->ScrollBar->isVisible());
  EXPECT_EQ(Scrolled(), 0);
}

// New documents are Untitled.pdf, then Untitled (2).pdf, ... in the temp folder, counted on after a
// close; in a host-driven editing run each lies in a new folder of its own. Names are trimmed.
TEST_F(RowsListTest, NewDocumentsAreNamedUntitledThenCountedFromTwo) {
  Open({});
  Window->ToolClick(nullptr, 0);
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(Row(0)->FileName, app::TempFolder + "Untitled.pdf");
  EXPECT_EQ(Row(1)->FileName, app::TempFolder + "Untitled (2).pdf");
  EXPECT_EQ(Row(1)->CaptionLabel->Caption, "Untitled (2).pdf (0 pages)");
  List()->RemoveDocument(Row(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(5000)));
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Row(1)->FileName, app::TempFolder + "Untitled (3).pdf");

  app::RunMode = 2;
  Window->ToolClick(nullptr, 0);
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  app::RunMode = 1;
  ASSERT_EQ(Window->Support->Rows().size(), 4u);
  const std::filesystem::path A = Row(2)->FileName, B = Row(3)->FileName;
  EXPECT_EQ(A.filename(), "Untitled (4).pdf");
  EXPECT_EQ(B.filename(), "Untitled (5).pdf");
  EXPECT_NE(A.parent_path(), B.parent_path());
  for (const auto& F : {A, B}) {
    EXPECT_TRUE(std::filesystem::is_directory(F.parent_path())) << F;
    EXPECT_EQ(F.parent_path().parent_path().string() + "/", app::TempFolder) << F;
    EXPECT_EQ(F.parent_path().string().back(), '+') << F;
  }
  EXPECT_EQ(Row(2)->FileOrigin, 2);

  const std::string Spaced = "  " + (dir / "x.pdf").string() + " \t";
  EXPECT_EQ(List()->AddDocument(-2, Spaced, 0)->FileName, (dir / "x.pdf").string());
}

// A new document takes its name from the language chosen, and keeps it when the language changes.
TEST_F(RowsListTest, NewDocumentsAreNamedInTheLanguageChosen) {
  Open({});
  ChooseLanguage("FR");
  Window->ToolClick(nullptr, 0);
  Window->ToolClick(nullptr, 0);
  ChooseLanguage("EN");
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Window->Support->Rows().size(), 3u);
  EXPECT_EQ(Row(0)->FileName, app::TempFolder + "Sans titre.pdf");
  EXPECT_EQ(Row(1)->CaptionLabel->Caption, "Sans titre (2).pdf (0 pages)");
  EXPECT_EQ(Row(2)->FileName, app::TempFolder + "Untitled (3).pdf");
}

// While an operation runs the rows do not move under it: sizes given meanwhile wait until it is
// over (the last one wins), and the rows' switches show their disabled picture.
TEST_F(RowsListTest, ResizingWhileBusyWaitsAndTheSwitchesShowDisabled) {
  OpenRows(2);
  if (IsSkipped() || HasFatalFailure()) return;
  const QSize Before = List()->size();
  Window->Support->SetBusy(nullptr, true);
  for (size_t i = 0; i < 2; ++i) {
    app::TRVKCheckBox3State* Box = Row(i)->CheckBox;
    EXPECT_FALSE(Box->isEnabled());
    EXPECT_EQ(Box->Picture.Graphic, Box->PictureDisabled.Graphic);
  }
  Window->resize(Window->width() + 100, Window->height() + 60);
  Window->resize(Window->width() + 40, Window->height() + 200);
  QTest::qWait(50);
  EXPECT_EQ(List()->size(), Before);
  EXPECT_EQ(List()->DeferredLayouts.size(), 2u);
  Window->Support->SetBusy(nullptr, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return List()->size() == Window->Support->size(); }, qmtest::Patience(5000)));
  EXPECT_EQ(List()->size(), Before + QSize(140, 260));
  EXPECT_TRUE(List()->DeferredLayouts.empty());
  EXPECT_TRUE(List()->ScrollBar->isHidden());
  for (size_t i = 0; i < 2; ++i) {
    app::TRVKCheckBox3State* Box = Row(i)->CheckBox;
    EXPECT_TRUE(Box->isEnabled());
    EXPECT_EQ(Box->Picture.Graphic, Box->PictureChecked.Graphic);
  }
}

}  // namespace

}  // namespace qmtest
