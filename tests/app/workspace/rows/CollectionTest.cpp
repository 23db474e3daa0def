// The thumbnail strip in the real window: the red frame and the keyboard focus follow the mouse
// over the pages, and the wheel moves the strip by its own delta.
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/workspace/rows/Component.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

class StripTest : public MainWindowTest {
 protected:
  // Copies of a 14-page paper, Rows rows of it.
  void OpenRows(int Rows) {
    if (!OpenCopies("pdf/basic/pdfjs-tracemonkey.pdf", Rows)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  }
  app::TKQCollection* Strip(size_t Row) { return Window->Support->Rows().at(Row)->Strip; }
  // The middle of page Index's cell (from 0) in strip coordinates.
  static QPoint Cell(app::TKQCollection* S, int32_t Index) {
    return QPoint(Index * app::TKQCollection::kCellWidth - S->ScrollPosition() + 80, 80);
  }
  // The cell's frame as painted: the pixel on its left edge, red or not.
  static bool FramePainted(app::TKQCollection* S, int32_t Index) {
    const QImage Shot = S->grab().toImage();
    const QColor C = Shot.pixelColor(Index * app::TKQCollection::kCellWidth - S->ScrollPosition(), 80);
    return C.red() > 200 && C.green() < 60 && C.blue() < 60;
  }
  // The pages of a strip that show the frame.
  static std::vector<int32_t> Framed(app::TKQCollection* S) {
    std::vector<int32_t> Out;
    for (int32_t i = 0; i < S->Count(); ++i)
      if (S->Thumbnail(i)->DrawFlags & 4) Out.push_back(i);
    return Out;
  }
};

TEST_F(StripTest, TheFrameAndTheFocusFollowTheMouseAndASelectedPageKeepsItsFrame) {
  OpenRows(2);
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection *First = Strip(0), *Second = Strip(1);
  EXPECT_TRUE(Framed(First).empty());
  QTest::mouseMove(First, Cell(First, 1));
  EXPECT_EQ(Framed(First), std::vector<int32_t>{1});
  EXPECT_EQ(First->HoverThumbnail(), First->Thumbnail(1));
  EXPECT_TRUE(FramePainted(First, 1));
  EXPECT_TRUE(First->hasFocus());
  QTest::mouseMove(First, Cell(First, 2));
  EXPECT_EQ(Framed(First), std::vector<int32_t>{2});
  EXPECT_FALSE(FramePainted(First, 1));
  // Into the other row's strip: the frame goes with the mouse, and so do the keys.
  QTest::mouseMove(Second, Cell(Second, 0));
  EXPECT_TRUE(Framed(First).empty());
  EXPECT_EQ(Framed(Second), std::vector<int32_t>{0});
  EXPECT_TRUE(Second->hasFocus());
  // Away from every page (the row's header): no frame.
  QTest::mouseMove(Window->Support->Rows().at(1), QPoint(300, 5));
  EXPECT_TRUE(Framed(Second).empty());

  // A selected page: over it and away again, its frame stays; deselected, it goes.
  QTest::mouseClick(First, Qt::LeftButton, Qt::NoModifier, Cell(First, 2));
  ASSERT_TRUE(First->Thumbnail(2)->Selected);
  QTest::mouseMove(First, Cell(First, 2));
  QTest::mouseMove(First, Cell(First, 3));
  EXPECT_EQ(Framed(First), (std::vector<int32_t>{2, 3}));
  QTest::mouseMove(Window->Support->Rows().at(0), QPoint(300, 5));
  EXPECT_EQ(Framed(First), std::vector<int32_t>{2});
  EXPECT_TRUE(FramePainted(First, 2));
  First->SelectAll(false);
  EXPECT_TRUE(Framed(First).empty());

  // A wheel under a still mouse: the frame goes to the page the strip brings under it.
  QTest::mouseMove(First, Cell(First, 1));
  QCursor::setPos(First->mapToGlobal(Cell(First, 1)));
  ASSERT_EQ(Framed(First), std::vector<int32_t>{1});
  First->Wheel(-app::TKQCollection::kCellWidth);
  EXPECT_EQ(Framed(First), std::vector<int32_t>{2});
  First->ScrollTo(0);
  QTest::mouseMove(Window->Support->Rows().at(0), QPoint(300, 5));

  // While an operation runs the mouse draws nothing.
  app::AppBusy = true;
  QTest::mouseMove(First, Cell(First, 1));
  EXPECT_TRUE(Framed(First).empty());
  app::AppBusy = false;
}

// A wheel notch over the strip moves it by the wheel's delta (120 pixels), not by a cell, within its
// ends; the rows list stays where it is.
TEST_F(StripTest, TheWheelMovesTheStripByItsDelta) {
  OpenRows(1);
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection* S = Strip(0);
  ASSERT_EQ(S->ScrollPosition(), 0);
  auto Turn = [&](int Delta) {
    const QPoint At = Cell(S, 0);
    QWheelEvent E(QPointF(At), QPointF(S->mapToGlobal(At)), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(S, &E);
  };
  Turn(-120);
  EXPECT_EQ(S->ScrollPosition(), 120);
  Turn(-240);
  EXPECT_EQ(S->ScrollPosition(), 360);
  Turn(120);
  EXPECT_EQ(S->ScrollPosition(), 240);
  Turn(1200);
  EXPECT_EQ(S->ScrollPosition(), 0);
  const int32_t End = 14 * app::TKQCollection::kCellWidth - S->width();
  for (int i = 0; i < 30; ++i) Turn(-120);
  EXPECT_NEAR(S->ScrollPosition(), End, 20);
}

// A strip whose pages fit has nothing to move: the wheel over it, over its pages as over its empty
// part, moves the list of rows, as over the rows' title bands; a strip with pages out of view keeps
// the wheel. The documents are made here: two of two pages, one of eight.
TEST_F(StripTest, TheWheelOverAStripWhosePagesFitMovesTheList) {
  std::vector<std::string> Files;
  for (int Pages : {2, 2, 8}) {
    Files.push_back((dir / ("pages" + std::to_string(Files.size()) + ".pdf")).string());
    WriteFile(Files.back(), BlankPagesPdf(Pages));
  }
  OpenFiles(Files);
  if (HasFatalFailure()) return;
  app::TKQComponent* List = Window->Support->Comp;
  ASSERT_TRUE(List->ScrollBar->isEnabled());
  List->ScrollBar->setValue(0);
  auto Turn = [](app::TKQCollection* S, QPoint At, int Delta) {
    QWheelEvent E(QPointF(At), QPointF(S->mapToGlobal(At)), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(S, &E);
  };
  app::TKQCollection* Short = Strip(0);
  ASSERT_LT(2 * app::TKQCollection::kCellWidth, Short->width());
  Turn(Short, QPoint(Short->width() - 40, 80), -120);  // the empty part
  EXPECT_EQ(List->ScrollBar->value(), 60);
  Turn(Short, Cell(Short, 1), -120);  // a page
  EXPECT_EQ(List->ScrollBar->value(), 120);
  Turn(Short, Cell(Short, 0), 240);
  EXPECT_EQ(List->ScrollBar->value(), 0);
  EXPECT_EQ(Short->ScrollPosition(), 0);
  app::TKQCollection* Long = Strip(2);
  ASSERT_GT(8 * app::TKQCollection::kCellWidth, Long->width());
  Turn(Long, Cell(Long, 0), -40);
  EXPECT_EQ(Long->ScrollPosition(), 40);
  EXPECT_EQ(List->ScrollBar->value(), 0);
}

}  // namespace

// A long row's scroll bar shows its handle at the end at its least length; a loading row's placings
// grow the range and scroll to the new end, which leaves the handle where it is: the bar is not
// drawn again for them. A scroll that moves the handle draws it, and the window shows the bar as
// it stands.
TEST_F(StripTest, TheScrollBarIsDrawnAgainOnlyWhenItsHandleMoves) {
  OpenRows(1);
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection* S = Strip(0);
  auto* Bar = S->findChild<QScrollBar*>();
  ASSERT_NE(Bar, nullptr);
  TPaintCounter Paints;
  Bar->installEventFilter(&Paints);
  // As the load places a batch of pages: the range first, then the scroll to the end.
  auto Place = [&](int Pages) {
    Bar->setRange(0, Bar->maximum() + Pages * app::TKQCollection::kCellWidth);
    S->ScrollTo(Bar->maximum());
    QApplication::processEvents();
  };
  Place(2000);
  const auto Shown = [&] {
    const QPoint At = Bar->mapTo(Window.get(), QPoint(0, 0));
    return Window->screen()
        ->grabWindow(Window->winId(), At.x(), At.y(), Bar->width(), Bar->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto Drawn = [&] { return Bar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage AtEnd = Shown();
  EXPECT_EQ(AtEnd, Drawn());
  Paints.Count = 0;
  for (int k = 0; k < 5; ++k) Place(8);
  EXPECT_EQ(Paints.Count, 0);
  EXPECT_EQ(Shown(), AtEnd);
  S->ScrollTo(0);
  QApplication::processEvents();
  EXPECT_GE(Paints.Count, 1);
  EXPECT_NE(Shown(), AtEnd);
  EXPECT_EQ(Shown(), Drawn());
}

}  // namespace qmtest
