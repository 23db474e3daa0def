/*
 * Builds the program's modal message and question boxes and turns a click or key into a button id.
 * The constructor creates the controls once, with icons, buttons and edit field hidden; ShowMsgBox
 * makes a fresh box for each call, shows the parts its flags ask for, runs it and reads the edit
 * field back. DefaultResult and CancelResult carry the answers for Enter and Escape from there to
 * the key handlers, and 0 means that the key gives no answer. With an edit field, EdTextChange
 * filters the text and withholds the first button's answer while nothing usable is entered.
 */
#include "app/shell/ui/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/shell/controls/TextWidth.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/TextConversions.h"
#include "quillmark/Version.h"

namespace app {

namespace ui = platform::ui;

// Empty unless set, so ShowMsgBox tests it first: calling an empty std::function throws.
std::function<void(TKQMsgBox&)> MsgBoxShownHook;

bool IsForbiddenNameChar(char C) {
  for (char F : ForbiddenNameChars)
    if (C == F) return true;
  return false;
}

std::string DefaultMsgBoxCaption() { return std::string(" ") + quillmark::kProductTitle; }

std::string ErrorCaption() { return LanguageText(3020, "Error"); }

namespace {

ui::TFont Tahoma(int32_t Pixels, bool Bold) {
  ui::TFont F;
  F.Name = "Tahoma";
  F.PixelHeight = Pixels;
  F.Style = Bold ? ui::fsBold : 0;
  F.Color = ui::clBlack;
  return F;
}

}  // namespace

TKQMsgBox::TKQMsgBox(QWidget* Owner) : ui::TForm(Owner) {
  setObjectName("KQMsgBox");
  SetBorderless(true);
  SetClientSize(446, 185);
  Font.Name = "MS Sans Serif";
  Font.PixelHeight = 11;
  TransparentColor = true;
  ToolBarPager = new ui::TAdvToolBarPager(this);
  ToolBarPager->setGeometry(0, 0, 446, 185);
  ToolBarPager->CaptionHeight = 24;
  ToolBarPager->ToolBarStyler = &StylerOffice;
  ImgInf = new ui::TImage(ToolBarPager);
  ImgWar = new ui::TImage(ToolBarPager);
  ImgQue = new ui::TImage(ToolBarPager);
  ImgErr = new ui::TImage(ToolBarPager);
  // The four icons share one place, so at most one may be shown at a time; ShowMsgBox picks it
  // from the flags.
  for (ui::TImage* I : {ImgInf, ImgWar, ImgQue, ImgErr}) {
    I->setGeometry(31, 47, 64, 64);
    I->hide();
  }
  lblMessage = new ui::TLabel(ToolBarPager);
  lblMessage->setGeometry(101, 47, 309, 66);
  lblMessage->AutoSize = false;
  lblMessage->Alignment = ui::TAlignment::taCenter;
  lblMessage->Layout = ui::TTextLayout::tlCenter;
  lblMessage->WordWrap = true;
  lblMessage->Transparent = true;
  lblMessage->Font = Tahoma(13, false);
  BtOne = new ui::TAdvGlowButton(ToolBarPager);
  BtTwo = new ui::TAdvGlowButton(ToolBarPager);
  BtThree = new ui::TAdvGlowButton(ToolBarPager);
  for (ui::TAdvGlowButton* B : {BtOne, BtTwo, BtThree}) {
    B->setGeometry(0, 128, 118, 30);
    B->Font = Tahoma(12, true);
    B->hide();
  }
  EdText = new ui::TEdit(ToolBarPager);
  EdText->setGeometry(112, 87, 281, 24);
  EdText->SetFont(Tahoma(13, true));
  EdText->hide();
  setTabOrder(BtOne, BtTwo);
  setTabOrder(BtTwo, BtThree);
  setTabOrder(BtThree, EdText);
  // The form, the pager, the edit field and the buttons share these two handlers, so Enter and
  // Escape work whichever of them has the focus.
  auto Down = [this](QWidget*, uint16_t& Key, Qt::KeyboardModifiers) { OnFormKeyDown(Key); };
  auto Up = [this](QWidget*, uint16_t& Key, Qt::KeyboardModifiers) { OnFormKeyUp(Key); };
  OnKeyDown = ToolBarPager->OnKeyDown = EdText->OnKeyDown = Down;
  OnKeyUp = ToolBarPager->OnKeyUp = EdText->OnKeyUp = Up;
  for (ui::TAdvGlowButton* B : {BtOne, BtTwo, BtThree}) {
    B->OnKeyDown = Down;
    B->OnKeyUp = Up;
  }
  EdText->OnChange = [this](ui::TEdit*) { EdTextChange(); };
  OnCanResize = [](ui::TForm*, int32_t&, int32_t&) { return false; };
  // Must stay last: it loads the icons and skins the label and buttons created above.
  FormCreate();
}

TKQMsgBox::~TKQMsgBox() = default;

void TKQMsgBox::FormCreate() {
  ImgQue->Picture.LoadFromFile(ImagesFolder + "QMD_MsgBoxQue.png");
  ImgInf->Picture.LoadFromFile(ImagesFolder + "QMD_MsgBoxInf.png");
  ImgWar->Picture.LoadFromFile(ImagesFolder + "QMD_MsgBoxWar.png");
  ImgErr->Picture.LoadFromFile(ImagesFolder + "QMD_MsgBoxErr.png");
  if (Skin) {
    Skin->ApplyToolBarStyler(StylerOffice);
    Skin->ApplyLabel(*lblMessage);
    for (ui::TAdvGlowButton* B : {BtOne, BtTwo, BtThree}) Skin->ApplyGlowButton(*B);
  }
  KeyPressed = false;
}

void TKQMsgBox::OnFormKeyDown(uint16_t) { KeyPressed = true; }

// Answers on release, and only after a key press seen by this box. The Enter that opened the box
// is often released inside it, and without the KeyPressed test that release would answer the
// question unread. 13 is Enter, 27 is Escape.
void TKQMsgBox::OnFormKeyUp(uint16_t Key) {
  if (!KeyPressed) return;
  KeyPressed = false;
  if (Key == 13 && DefaultResult != 0)
    SetModalResult(DefaultResult);
  else if (Key == 27 && CancelResult != 0)
    SetModalResult(CancelResult);
}

// Runs on each change of the field. With DigitsOnly "1a2" becomes "12"; otherwise, unless AnyText
// is set, the characters forbidden in file names are dropped, so "a/b" becomes "ab".
void TKQMsgBox::EdTextChange() {
  const std::string T = Trim(EdText->Text());
  std::string F;
  if (DigitsOnly) {
    for (char C : T)
      if (C >= '0' && C <= '9') F += C;
  } else if (!AnyText) {
    for (char C : T)
      if (!IsForbiddenNameChar(C)) F += C;
  } else {
    F = T;
  }
  // Text that is empty after filtering sets both Enter's result and the first button's to 0; the
  // first usable character brings HeldResult back to both.
  DefaultResult = F.empty() ? 0 : HeldResult;
  BtOne->ModalResult = DefaultResult;
  // F is compared with the trimmed text, so typing a blank at the end does not rewrite the field
  // and move the caret. The filtered text passes the filter unchanged, so a change event raised by
  // this call does not start another rewrite.
  if (F != T) EdText->SetText(F);
}

int32_t ShowMsgBox(QWidget* Owner, const std::string& Text, const std::string& Caption, uint32_t Flags,
                   std::string* EditText, bool AnyText) {
  TKQMsgBox Box(Owner);
  Box.SetModalResult(0);
  ui::TAdvToolBarPager& Pager = *Box.ToolBarPager;
  Pager.Caption = Caption.empty() ? DefaultMsgBoxCaption() : Caption;
  const int32_t w = TextWidthOf(Pager.Caption, Box.StylerOffice.PagerCaption.Font), W = 446;
  // Centres the caption by indenting it on both sides, with a tenth of its width to spare on each.
  // For w = 100 both indents are 163, which leaves 120 pixels for the 100 pixel text.
  Pager.CaptionIndent = (W - w) / 2 - w / 10;
  Pager.CaptionRightIndent = W - (W + w) / 2 - w / 10;
  Box.DefaultResult = Box.CancelResult = 0;
  const int32_t P = Pager.width(), B = Box.BtOne->width();
  const bool Edit = Flags & MsgBoxEditField;
  Box.EdText->setVisible(Edit);
  Box.DigitsOnly = Flags & MsgBoxDigitsOnly;
  Box.AnyText = AnyText;
  // Raises the message by 16 pixels, because the edit field begins at y 87, within the label's
  // usual span of 47 to 113.
  if (Edit) Box.lblMessage->move(Box.lblMessage->x(), 31);
  if (Flags & MsgBoxMasked) Box.EdText->SetPasswordChar('*');
  // The icon bits are one number, not separate switches: 0x30 is the warning, not error and
  // question together. With none of these values no icon is shown.
  switch (Flags & 0x70) {
    case 0x10:
      Box.ImgErr->show();
      break;
    case 0x20:
      Box.ImgQue->show();
      break;
    case 0x30:
      Box.ImgWar->show();
      break;
    case 0x40:
      Box.ImgInf->show();
      break;
  }
  std::vector<ui::TAdvGlowButton*> Set;
  auto Button = [&](ui::TAdvGlowButton* Bt, int32_t Id, const char* Default, int32_t Result) {
    Bt->Caption = LanguageText(Id, Default);
    Bt->ModalResult = Result;
    Set.push_back(Bt);
  };
  // The low bits choose the button set, and each set names its own answer for Escape: Ok when it
  // is the sole button, No for Yes/No, otherwise Cancel. Flags of 0x124 give Yes and No (4), the
  // question icon (0x20) and No as the default (0x100).
  switch (Flags & 7) {
    case 0:
      Button(Box.BtOne, 70, "Ok", ui::mrOk);
      Box.CancelResult = ui::mrOk;
      break;
    case 1:
      Button(Box.BtOne, 70, "Ok", ui::mrOk);
      Button(Box.BtTwo, 73, "Cancel", ui::mrCancel);
      Box.CancelResult = ui::mrCancel;
      break;
    case 3:
      Button(Box.BtOne, 71, "Yes", ui::mrYes);
      Button(Box.BtTwo, 72, "No", ui::mrNo);
      Button(Box.BtThree, 73, "Cancel", ui::mrCancel);
      Box.CancelResult = ui::mrCancel;
      break;
    case 4:
      Button(Box.BtOne, 71, "Yes", ui::mrYes);
      Button(Box.BtTwo, 72, "No", ui::mrNo);
      Box.CancelResult = ui::mrNo;
      break;
  }
  // Spreads the buttons with equal gaps. With P = 446 and B = 118, one button stands at 164, two
  // at 70 and 258 with gaps of 70, three at 23, 164 and 305 with gaps of 23.
  if (Set.size() == 1) {
    Set[0]->move((P - B) / 2, 128);
  } else if (Set.size() == 2) {
    const int32_t g = (P - 2 * B) / 3;
    Set[0]->move(g, 128);
    Set[1]->move(P - B - g, 128);
  } else if (Set.size() == 3) {
    const int32_t g = (P - 3 * B) / 4;
    Set[0]->move(g, 128);
    Set[1]->move(B + 2 * g, 128);
    Set[2]->move(P - B - g, 128);
  }
  const uint32_t DefaultIndex = (Flags & 0x300) >> 8;
  // An index beyond the buttons shown gives no default; DefaultResult then stays 0 and, without an
  // edit field, the pager takes the focus.
  ui::TAdvGlowButton* Default = DefaultIndex < 3 && DefaultIndex < Set.size() ? Set[DefaultIndex] : nullptr;
  if (Default) Default->Default = true;
  for (ui::TAdvGlowButton* Bt : Set) Bt->show();
  if (Default) {
    if (Edit) {
      // In an edit box the first button's answer is held back, whichever button is the default,
      // until EdTextChange finds usable text.
      Box.HeldResult = Set[0]->ModalResult;
      Set[0]->ModalResult = 0;
    } else {
      Box.DefaultResult = Default->ModalResult;
    }
  }
  Box.lblMessage->SetCaption(Text);
  if (!Edit) {
    // A message longer than the box's lines (every file of a list that did not open) makes the box
    // taller, up to two thirds of the screen, instead of losing its first and last lines.
    ui::TLabel& Label = *Box.lblMessage;
    const QScreen* Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen();
    // On a screen with 1080 usable pixels a box 185 high may grow by 720 - 185 = 535. The lower
    // bound of 0 keeps the range given to clamp valid on a very low screen.
    const int32_t Most = Screen ? std::max(0, Screen->availableGeometry().height() * 2 / 3 - Box.height()) : 0;
    const int32_t Growth = std::clamp(Label.TextRect(Label.width()).Height() - Label.height(), 0, Most);
    if (Growth > 0) {
      Label.resize(Label.width(), Label.height() + Growth);
      // The buttons, the form and the pager all take the label's growth: a text 200 high in the 66
      // high label moves the buttons from y 128 to 262.
      for (ui::TAdvGlowButton* Bt : Set) Bt->move(Bt->x(), Bt->y() + Growth);
      Box.SetClientSize(Box.width(), Box.height() + Growth);
      Pager.resize(Pager.width(), Pager.height() + Growth);
    }
  }
  // Comes after the filter flags and HeldResult are set, since EdTextChange depends on them.
  if (Edit && EditText && !EditText->empty()) Box.EdText->SetText(*EditText);
  Box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // A widget that still holds the mouse would keep receiving the clicks meant for the box.
  if (QWidget* G = QWidget::mouseGrabber()) G->releaseMouse();
  Box.EdText->AutoSelect = false;  // caret after the last character, nothing selected
  Box.EdText->deselect();
  Box.EdText->setCursorPosition(int(Box.EdText->text().size()));
  if (Edit)
    Box.EdText->setFocus();
  else if (Default)
    Default->setFocus();
  else
    Box.ToolBarPager->setFocus();
  if (MsgBoxShownHook) MsgBoxShownHook(Box);
  const int32_t Result = Box.ShowModal();
  if (Edit && EditText) *EditText = Trim(Box.EdText->Text());
  return Result;
}

}  // namespace app
