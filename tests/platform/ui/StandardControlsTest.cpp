// The window layer's standard controls: the virtual keys of Qt's keys, and which controls keep the
// keys typed into them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/StandardControls.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(VirtualKeyOf, KeysTheProgramReadsHaveTheirVirtualKeysAndTheRestNone) {
  const struct {
    int QtKey;
    uint16_t VirtualKey;
  } Cases[] = {
      {Qt::Key_Backspace, 8},
      {Qt::Key_Tab, 9},
      {Qt::Key_Backtab, 9},
      {Qt::Key_Return, 13},
      {Qt::Key_Enter, 13},
      {Qt::Key_Shift, 16},
      {Qt::Key_Control, 17},
      {Qt::Key_Alt, 18},
      {Qt::Key_Escape, 27},
      {Qt::Key_Space, 32},
      {Qt::Key_PageUp, 33},
      {Qt::Key_PageDown, 34},
      {Qt::Key_End, 35},
      {Qt::Key_Home, 36},
      {Qt::Key_Left, 37},
      {Qt::Key_Up, 38},
      {Qt::Key_Right, 39},
      {Qt::Key_Down, 40},
      {Qt::Key_Insert, 45},
      {Qt::Key_Delete, 46},
      {Qt::Key_0, 0x30},
      {Qt::Key_9, 0x39},
      {Qt::Key_A, 0x41},
      {Qt::Key_S, 0x53},
      {Qt::Key_Z, 0x5A},
      {Qt::Key_F1, 0x70},
      {Qt::Key_F12, 0x7B},
      // Characters whose codes are other keys' virtual keys, and keys the program does not read.
      {Qt::Key_Period, 0},
      {Qt::Key_Apostrophe, 0},
      {Qt::Key_Percent, 0},
      {Qt::Key_Ampersand, 0},
      {Qt::Key_ParenLeft, 0},
      {Qt::Key_ParenRight, 0},
      {Qt::Key_Dollar, 0},
      {Qt::Key_NumberSign, 0},
      {Qt::Key_Colon, 0},
      {Qt::Key_Comma, 0},
      {Qt::Key_Minus, 0},
      {Qt::Key_Slash, 0},
      {Qt::Key_F13, 0},
      {Qt::Key_Meta, 0},
      {Qt::Key_CapsLock, 0},
      {Qt::Key_Print, 0},
      {Qt::Key_Eacute, 0},
      {Qt::Key_unknown, 0},
      {0x01000107, 0},
      {0x20AC, 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(platform::ui::VirtualKeyOf(C.QtKey), C.VirtualKey) << std::hex << C.QtKey;
}

TEST(KeepsOwnKeys, TextFieldsDoAndOtherControlsDoNot) {
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
  if (!QApplication::instance()) App = std::make_unique<QApplication>(Argc, Argv);
  QWidget Window;
  auto* Line = new QLineEdit(&Window);
  auto* Memo = new QPlainTextEdit(&Window);
  auto* Spin = new QSpinBox(&Window);
  auto* Editable = new QComboBox(&Window);
  Editable->setEditable(true);
  auto* List = new QComboBox(&Window);
  auto* Check = new QCheckBox(&Window);
  const struct {
    const QWidget* Control;
    bool Keeps;
  } Cases[] = {{Line, true},  {Memo, true},   {Spin, true},     {Editable, true},
               {List, false}, {Check, false}, {&Window, false}, {nullptr, false}};
  for (const auto& C : Cases)
    EXPECT_EQ(platform::ui::KeepsOwnKeys(C.Control), C.Keeps)
        << (C.Control ? C.Control->metaObject()->className() : "none");
}

// The file dialog comes back with the column widths it kept at its last closing (Qt keeps them in
// its settings): opening it again widens nothing, and widths grown past all need, as every opening
// once added to them, are set anew, the dialog no wider than the screen.
TEST(FitFileDialogColumns, OpeningAgainWidensNothing) {
  QStandardPaths::setTestModeEnabled(true);  // the user's own settings stay as they are
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
  if (!QApplication::instance()) App = std::make_unique<QApplication>(Argc, Argv);
  const auto Widths = [](QFileDialog& Dialog) {
    QHeaderView* Header = Dialog.findChild<QTreeView*>("treeView")->header();
    return std::vector<int>{Header->sectionSize(1), Header->sectionSize(2), Header->sectionSize(3)};
  };
  const auto Opened = [](QFileDialog& Dialog) {
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    platform::ui::FitFileDialogColumns(&Dialog);
    EXPECT_LE(Dialog.width(), Dialog.screen()->availableGeometry().width());
  };
  std::vector<int> First;
  for (int Opening = 0; Opening < 3; ++Opening) {
    QFileDialog Dialog;  // keeps its state as it goes
    Opened(Dialog);
    if (Opening == 0)
      First = Widths(Dialog);
    else
      EXPECT_EQ(Widths(Dialog), First) << "opening " << Opening;
  }
  {
    QFileDialog Dialog;
    Opened(Dialog);
    QHeaderView* Header = Dialog.findChild<QTreeView*>("treeView")->header();
    for (int Column = 1; Column < 4; ++Column) Header->resizeSection(Column, 30000);
  }
  QFileDialog Dialog;
  Opened(Dialog);
  EXPECT_EQ(Widths(Dialog), First);
}

// The places show every name whole, however long: a folder's own, or Qt's "Computer" in a language
// that says it longer.
TEST(FitFileDialogColumns, PlacesShowTheirNamesWhole) {
  QStandardPaths::setTestModeEnabled(true);
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
  if (!QApplication::instance()) App = std::make_unique<QApplication>(Argc, Argv);
  qmtest::TempDir Dir;
  const std::filesystem::path Long = Dir / "the folder of every scanned letter";
  std::filesystem::create_directories(Long);
  QFileDialog Dialog;
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setSidebarUrls({QUrl("file:"), QUrl::fromLocalFile(QString::fromStdString(Long.string()))});
  platform::ui::FitFileDialogColumns(&Dialog);
  Dialog.show();
  QApplication::processEvents();
  auto* Places = Dialog.findChild<QListView*>("sidebar");
  ASSERT_NE(Places, nullptr);
  ASSERT_EQ(Places->model()->rowCount(), 2);
  for (int Row = 0; Row < 2; ++Row) {
    const QModelIndex Place = Places->model()->index(Row, 0);
    EXPECT_LE(Places->sizeHintForIndex(Place).width(), Places->viewport()->width())
        << Place.data().toString().toStdString();
  }
  EXPECT_LE(Dialog.width(), Dialog.screen()->availableGeometry().width());
}

}  // namespace
