/*
 * Opens the message box for real and answers it from inside its own modal loop. RunBox sets the
 * global shown hook, which queues a script; the script presses keys or buttons, and the value the
 * box returns tells what it answered. A script that leaves the box open yields kStillOpen, so a
 * key that must do nothing can be checked without hanging. Flags and results have the Windows
 * MessageBox values: 1 is OK, 2 Cancel, 6 Yes, 7 No.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/MessageBox.h"

using namespace app;

namespace {

// Must differ from each result a box can give, or an unanswered box would look answered.
constexpr int32_t kStillOpen = 99;

// Shows a box, runs Script inside its modal loop, and ends it with kStillOpen when the script did not.
int32_t RunBox(uint32_t Flags, std::function<void(TKQMsgBox&)> Script, std::string* Edit = nullptr,
               const std::string& Caption = "Question") {
  // The hook runs while ShowMsgBox is showing the box. The zero timer puts Script off until events
  // are processed, and with Box as its context it does not fire once the box is gone.
  MsgBoxShownHook = [&](TKQMsgBox& Box) {
    QTimer::singleShot(0, &Box, [&Box, &Script] {
      Script(Box);
      QApplication::processEvents();
      if (Box.isVisible()) Box.SetModalResult(kStillOpen);
    });
  };
  const int32_t R = ShowMsgBox(nullptr, "Message text", Caption, Flags, Edit);
  // The hook refers to Script and must not outlive this call; a later box would run it.
  MsgBoxShownHook = nullptr;
  return R;
}

void Key(QWidget* W, Qt::Key K) { QTest::keyClick(W, K); }

// Keys go where a user's would; when no widget has the focus they go to the box itself.
QWidget* Focus(TKQMsgBox& Box) { return QApplication::focusWidget() ? QApplication::focusWidget() : &Box; }

}  // namespace

TEST(MessageBox, ButtonPlaces) {
  struct {
    uint32_t Flags;
    std::vector<int> Lefts;
  } const Cases[] = {{0, {164}}, {1, {70, 258}}, {3, {23, 164, 305}}, {4, {70, 258}}, {2, {}}};
  // Three buttons stand 141 apart. The margins are even for a button 118 wide: 305 + 118 + 23 =
  // 446, the box's width. Set 2 shows no button.
  for (const auto& C : Cases) {
    std::vector<int> Lefts;
    RunBox(C.Flags, [&](TKQMsgBox& Box) {
      for (auto* B : {Box.BtOne, Box.BtTwo, Box.BtThree})
        if (B->isVisible()) Lefts.push_back(B->x());
      EXPECT_EQ(Box.size(), QSize(446, 185));
    });
    EXPECT_EQ(Lefts, C.Lefts) << C.Flags;
  }
}

TEST(MessageBox, EscAndEnterPerSet) {
  struct {
    uint32_t Flags;
    Qt::Key Pressed;
    int32_t Result;
  } const Cases[] = {
      {0, Qt::Key_Escape, 1},          {1, Qt::Key_Escape, 2},
      {3, Qt::Key_Escape, 2},          {4, Qt::Key_Escape, 7},
      {2, Qt::Key_Escape, kStillOpen}, {36, Qt::Key_Escape, 7},
      {48, Qt::Key_Escape, 1},         {4, Qt::Key_Return, 6},
      {4 | 0x100, Qt::Key_Return, 7},  {4 | 0x200, Qt::Key_Return, kStillOpen},
      {3 | 0x200, Qt::Key_Return, 2},  {3 | 0x300, Qt::Key_Return, kStillOpen},
      {2, Qt::Key_Return, kStillOpen},
  };
  // The low digit chooses the buttons, 0x100 to 0x300 the default one, counted from zero: 4 |
  // 0x100 makes Enter answer No. A default beyond the set, as 4 | 0x200 with its two buttons,
  // leaves Enter without effect. Esc answers OK on a lone OK and No on Yes/No.
  for (const auto& C : Cases)
    EXPECT_EQ(RunBox(C.Flags, [&](TKQMsgBox& Box) { Key(Focus(Box), C.Pressed); }), C.Result) << std::hex << C.Flags;
}

TEST(MessageBox, KeyUpWithoutItsKeyDownDoesNothing) {
  // An Enter or Esc held down while the box opens reaches it only as a release, which must not
  // answer it.
  EXPECT_EQ(RunBox(4, [](TKQMsgBox& Box) { QTest::keyRelease(Focus(Box), Qt::Key_Return); }), kStillOpen);
  EXPECT_EQ(RunBox(4, [](TKQMsgBox& Box) { QTest::keyRelease(Focus(Box), Qt::Key_Escape); }), kStillOpen);
}

TEST(MessageBox, ClicksAnswer) {
  EXPECT_EQ(RunBox(3, [](TKQMsgBox& Box) { QTest::mouseClick(Box.BtTwo, Qt::LeftButton); }), 7);
  EXPECT_EQ(RunBox(3, [](TKQMsgBox& Box) { QTest::mouseClick(Box.BtThree, Qt::LeftButton); }), 2);
  // Esc would answer 1 on this box; closing it answers Cancel although it shows no such button.
  EXPECT_EQ(RunBox(0, [](TKQMsgBox& Box) { Box.close(); }), 2);  // the system's close
}

TEST(MessageBox, EditField) {
  const uint32_t Rename = 0x80000021, Range = 0x80000024;
  // Goes in as the starting text and comes back as what was typed, so it is cleared or set anew
  // between the calls below.
  std::string Edit;
  // Empty: Ok and Enter do nothing; Esc answers at once.
  EXPECT_EQ(RunBox(
                Rename, [](TKQMsgBox& Box) { QTest::mouseClick(Box.BtOne, Qt::LeftButton); }, &Edit),
            kStillOpen);
  EXPECT_EQ(RunBox(
                Rename, [](TKQMsgBox& Box) { Key(Box.EdText, Qt::Key_Return); }, &Edit),
            kStillOpen);
  EXPECT_EQ(RunBox(
                Rename, [](TKQMsgBox& Box) { Key(Box.EdText, Qt::Key_Escape); }, &Edit),
            2);
  // A colon between two letters disappears; Enter then answers Ok.
  Edit.clear();
  EXPECT_EQ(RunBox(
                Rename,
                [](TKQMsgBox& Box) {
                  QTest::keyClicks(Box.EdText, "a:b");
                  EXPECT_EQ(Box.EdText->Text(), "ab");
                  Key(Box.EdText, Qt::Key_Return);
                },
                &Edit),
            1);
  EXPECT_EQ(Edit, "ab");
  // A pasted name loses its angle brackets; blanks only count as empty.
  Edit.clear();
  RunBox(
      Rename,
      [](TKQMsgBox& Box) {
        Box.EdText->SetText("<name>");
        EXPECT_EQ(Box.EdText->Text(), "name");
        Box.EdText->SetText("   ");
        Key(Box.EdText, Qt::Key_Return);
        EXPECT_TRUE(Box.isVisible());
      },
      &Edit);
  // Blanks stay while typing; after Cancel the text comes back trimmed.
  Edit = "old";
  EXPECT_EQ(RunBox(
                Rename,
                [](TKQMsgBox& Box) {
                  EXPECT_EQ(Box.EdText->Text(), "old");
                  // The keys land after the starting text, so that text is not selected when the
                  // box opens.
                  QTest::keyClicks(Box.EdText, " x ");
                  EXPECT_EQ(Box.EdText->text().toStdString(), "old x ");
                  QTest::mouseClick(Box.BtTwo, Qt::LeftButton);
                },
                &Edit),
            2);
  EXPECT_EQ(Edit, "old x");
  // Digits only: a letter between digits disappears.
  Edit.clear();
  EXPECT_EQ(RunBox(
                Range | MsgBoxDigitsOnly,
                [](TKQMsgBox& Box) {
                  QTest::keyClicks(Box.EdText, "1a2");
                  EXPECT_EQ(Box.EdText->Text(), "12");
                  Key(Box.EdText, Qt::Key_Return);
                },
                &Edit),
            6);
  EXPECT_EQ(Edit, "12");
  RunBox(
      Rename | MsgBoxMasked, [](TKQMsgBox& Box) { EXPECT_EQ(Box.EdText->echoMode(), QLineEdit::Password); }, &Edit);
}

TEST(MessageBox, CaptionIconAndNoResizing) {
  ImagesFolder = "/nonexistent/";  // no icon file: the box still opens
  std::string Caption;
  RunBox(
      0x10,
      [&](TKQMsgBox& Box) {
        EXPECT_TRUE(Box.ImgErr->isVisible());
        EXPECT_FALSE(Box.ImgInf->isVisible());
        EXPECT_EQ(Box.ImgErr->pos(), QPoint(31, 47));
        Caption = Box.ToolBarPager->Caption;
        Box.resize(600, 400);
        QApplication::processEvents();
        EXPECT_EQ(Box.size(), QSize(446, 185));
      },
      nullptr, "");
  EXPECT_EQ(Caption, DefaultMsgBoxCaption());
  EXPECT_EQ(Caption[0], ' ');
  ImagesFolder.clear();
}

// A message of many lines makes the box taller: every line shows, the buttons stay below it.
TEST(MessageBox, ALongMessageMakesTheBoxTaller) {
  // Four entries of two lines with a blank line between them make 11 lines.
  std::string Text;
  for (int i = 1; i <= 4; ++i)
    Text += (i > 1 ? "\r\n\r\n" : "") + std::string("Can not process document (OnDropLoad pdf).\r\n/tmp/file ") +
            std::to_string(i) + ".pdf";
  QSize Size;
  int32_t Need = 0, Room = 0, Bottom = 0, ButtonTop = 0;
  MsgBoxShownHook = [&](TKQMsgBox& Box) {
    QTimer::singleShot(0, &Box, [&] {
      Size = Box.size();
      // The height the text needs when wrapped at the label's width; the label must be at least as
      // high.
      Need = Box.lblMessage->TextRect(Box.lblMessage->width()).Height();
      Room = Box.lblMessage->height();
      Bottom = Box.lblMessage->geometry().bottom();
      ButtonTop = Box.BtOne->y();
      Box.SetModalResult(platform::ui::mrOk);
    });
  };
  EXPECT_EQ(ShowMsgBox(nullptr, Text, "Error", 0x10), platform::ui::mrOk);
  MsgBoxShownHook = nullptr;
  EXPECT_GT(Size.height(), 185);
  EXPECT_EQ(Size.width(), 446);
  EXPECT_LE(Need, Room);
  EXPECT_LT(Bottom, ButtonTop);
}
