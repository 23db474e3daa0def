// The controls of a row's header as the factories make them.
#include <gtest/gtest.h>

#include <QTest>

#include "app/shell/controls/RowControls.h"
#include "app/shell/ui/Resources.h"

namespace app {
namespace {

namespace ui = platform::ui;

ui::TPicture Filled(QRgb C) {
  ui::TPicture P;
  P.Graphic = QImage(24, 24, QImage::Format_ARGB32);
  P.Graphic.fill(C);
  return P;
}

TEST(RowControls, FactoriesMakeTheHeaderControls) {
  QWidget Row;
  Row.resize(400, 206);
  // The factory takes its pictures from these globals, so they must be filled before the box is
  // made.
  PinUpPicture = Filled(qRgb(1, 2, 3));
  PinDownPicture = Filled(qRgb(4, 5, 6));
  PinDisabledPicture = Filled(qRgb(7, 8, 9));
  int32_t Toggles = 0;
  // Row is the parent and so deletes the box, the label and the button; the test must not delete
  // them.
  TRVKCheckBox3State* Box = NewCheckBox3State(&Row, "Hide thumbnails", [&](TRVKCheckBox3State*) { ++Toggles; });
  EXPECT_EQ(Box->parentWidget(), &Row);
  EXPECT_EQ(Box->geometry().size(), QSize(24, 24));
  EXPECT_EQ(Box->y(), 0);
  EXPECT_TRUE(Box->Checked());
  EXPECT_TRUE(Box->Stretch && Box->Center && Box->Transparent);
  // The box starts checked and so shows the pin-up picture; the click below clears it and brings
  // the pin-down one.
  EXPECT_EQ(Box->Picture.Graphic.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(Box->toolTip().toStdString(), "Hide thumbnails");
  PinUpPicture.Clear();  // the box keeps copies
  EXPECT_EQ(Box->PictureChecked.Graphic.pixel(0, 0), qRgb(1, 2, 3));
  QTest::mouseClick(Box, Qt::LeftButton);
  EXPECT_EQ(Toggles, 1);
  EXPECT_FALSE(Box->Checked());
  EXPECT_EQ(Box->Picture.Graphic.pixel(0, 0), qRgb(4, 5, 6));

  TKQLabel* Label = NewRowLabel(&Row, "");
  EXPECT_EQ(Label->parentWidget(), &Row);
  EXPECT_EQ(Label->x(), 28);
  // The label's bottom edge lines up with that of the 24-pixel controls placed at y 0, whatever
  // height the label has.
  EXPECT_EQ(Label->y() + Label->height(), 24);
  EXPECT_TRUE(Label->Transparent);
  // An empty text leaves the label without a tool tip.
  EXPECT_TRUE(Label->toolTip().isEmpty());

  int32_t Clicks = 0;
  TRowButton* Button = NewRowButton(&Row, "Save", [&](TRowButton*) { ++Clicks; });
  EXPECT_EQ(Button->parentWidget(), &Row);
  EXPECT_EQ(Button->geometry().size(), QSize(24, 24));
  EXPECT_EQ(Button->y(), 0);
  EXPECT_TRUE(Button->Stretch && Button->Center && Button->Transparent);
  EXPECT_EQ(Button->toolTip().toStdString(), "Save");
  QTest::mouseClick(Button, Qt::RightButton);
  EXPECT_EQ(Clicks, 0);  // only the left button clicks
  QTest::mouseClick(Button, Qt::LeftButton);
  EXPECT_EQ(Clicks, 1);
  // PinUpPicture was cleared above, so all three globals are empty again for later tests.
  PinDownPicture.Clear();
  PinDisabledPicture.Clear();
}

}  // namespace
}  // namespace app
