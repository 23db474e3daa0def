/*
 * Gives Qt widgets the properties, events and drawing rules of VCL controls. Painted controls draw
 * from their fields through a TCanvas made for that paint event; key events pass through
 * VirtualKeyOf, so handlers see Windows key codes, and the edit field and the form keep Enter and
 * Esc from Qt's own handling. The form has a maximised state of its own beside the window
 * manager's: while it holds, moves and resizes go through Place, where WindowPosChanging sees the
 * rectangle first, and maximized_ and placing_ stop these events from setting one another off. The
 * free functions are helpers for keys and layout.
 */
#include "platform/ui/StandardControls.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/Monitors.h"

namespace platform::ui {

namespace {

TRect ClientRect(const QWidget* W) { return {0, 0, W->width(), W->height()}; }

}  // namespace

namespace {

// Qt's key codes of the keys the program reads, and their Windows virtual keys. Letters and digits
// share their codes with their characters on both sides; every other key is missing on purpose: a
// key passed through by its code would turn "." into Delete and "'" into the right arrow.
struct TKeyPair {
  int QtKey;
  uint16_t VirtualKey;
};
// Several Qt keys may share one virtual key: Shift+Tab comes from Qt as Key_Backtab and is
// reported as 9, like Tab, with Shift left to the modifiers.
constexpr TKeyPair kNamedKeys[] = {
    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},       {Qt::Key_Backtab, 9}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},    {Qt::Key_Control, 17},  {Qt::Key_Alt, 18},    {Qt::Key_Escape, 27}, {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},    {Qt::Key_Home, 36},   {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},       {Qt::Key_Right, 39},    {Qt::Key_Down, 40},   {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
};

}  // namespace

// Function keys are counted from 0x70, so F5 gives 0x74. A key without a counterpart gives 0, and
// the key events still call their handlers with that 0.
uint16_t VirtualKeyOf(int QtKey) {
  if ((QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)) return uint16_t(QtKey);
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return uint16_t(0x70 + (QtKey - Qt::Key_F1));
  for (const TKeyPair& K : kNamedKeys)
    if (K.QtKey == QtKey) return K.VirtualKey;
  return 0;
}

// True for controls in which keys edit text. A combo box counts only while it is editable; null
// gives false.
bool KeepsOwnKeys(const QWidget* Control) {
  if (!Control) return false;
  if (qobject_cast<const QLineEdit*>(Control) || qobject_cast<const QPlainTextEdit*>(Control) ||
      qobject_cast<const QTextEdit*>(Control) || qobject_cast<const QAbstractSpinBox*>(Control))
    return true;
  const auto* Combo = qobject_cast<const QComboBox*>(Control);
  return Combo && Combo->isEditable();
}

// Qt passes a key that the focused widget ignores up to its parents, so a form also receives keys
// typed into a field inside it. This recognises that case: the focus lies below Receiver, in a
// control that keeps its own keys.
bool KeyOfTextField(const QWidget* Receiver) {
  const QWidget* Focus = Receiver->window()->focusWidget();
  return Focus && Focus != Receiver && Receiver->isAncestorOf(Focus) && KeepsOwnKeys(Focus);
}

// Fills lines greedily. If characters were 10 pixels wide and Width 70, "one two three" would
// become "one two" and "three", since exactly 70 still fits. A word wider than Width stays whole
// on a line of its own, and runs of spaces shrink to one.
QString WrapToWidth(const QString& Text, const QFontMetrics& Metrics, int32_t Width) {
  QString Out, Line;
  for (const QString& Word : Text.split(' ', Qt::SkipEmptyParts)) {
    const QString Longer = Line.isEmpty() ? Word : Line + ' ' + Word;
    if (!Line.isEmpty() && Metrics.horizontalAdvance(Longer) > Width) {
      Out += Line + '\n';
      Line = Word;
    } else {
      Line = Longer;
    }
  }
  return Out + Line;
}

// Works on the widgets inside Qt's own file dialog, found by object name; a dialog without that
// tree view, such as a native one, is left as it is.
void FitFileDialogColumns(QFileDialog* Dialog) {
  auto* Tree = Dialog->findChild<QTreeView*>("treeView");
  if (!Tree || !Tree->model()) return;
  QHeaderView* Header = Tree->header();
  const QFontMetrics Metrics(Tree->font());
  // The widest a size and a date of this locale are written, as the dialog's model writes them.
  const QString Widest[] = {
      QString(), QStringLiteral("999.9 KiB"), QStringLiteral("PDF Document"),
      QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat)};
  const int32_t Pad = 3 * Metrics.averageCharWidth();
  int32_t Columns = 0;
  // Column 0, the name, is left out because it takes the remaining width. The limit of 4 keeps
  // Column inside Widest, whose entry 0 is just a filler.
  for (int32_t Column = 1; Column < Header->count() && Column < 4; ++Column) {
    const QString Title = Tree->model()->headerData(Column, Qt::Horizontal).toString();
    const int32_t Needed = std::max(Metrics.horizontalAdvance(Title), Metrics.horizontalAdvance(Widest[Column])) + Pad;
    // The dialog comes back with the widths it kept in Qt's settings at its last closing; each
    // opening sets them anew, since adding to a kept width widened the dialog at every opening
    // (it reached 32,767 pixels).
    const int32_t Width = Needed;
    Header->resizeSection(Column, Width);
    Header->setSectionResizeMode(Column, QHeaderView::Interactive);
    Columns += Width;
  }
  // Otherwise the last column would stretch as well and compete with the name column for the spare
  // width.
  Header->setStretchLastSection(false);
  Header->setSectionResizeMode(0, QHeaderView::Stretch);
  // Both stay 0 without a sidebar, and the splitter test at the end then fails, as no size is
  // below 0.
  int32_t Places = 0, PlacesFit = 0;
  if (const auto* Sidebar = Dialog->findChild<QListView*>("sidebar")) {
    Places = Sidebar->sizeHint().width();
    // The places are as wide as their longest name, which a translation may lengthen ("Ordinateur").
    int32_t Widest = 0;
    if (const QAbstractItemModel* Model = Sidebar->model())
      for (int32_t Row = 0; Row < Model->rowCount(); ++Row)
        Widest = std::max(Widest, Sidebar->sizeHintForIndex(Model->index(Row, 0)).width());
    PlacesFit = Widest + 2 * Sidebar->frameWidth() + Pad;
    Places = std::max(Places, PlacesFit);
  }
  // The name column is given room for 28 letters of middling width.
  const int32_t Name = Metrics.horizontalAdvance(QString(28, QChar('x')));
  // The dialog may grow here but isn't narrowed, except where the screen's available width is
  // smaller.
  int32_t DialogWidth = std::max(Dialog->width(), Places + Name + Columns + 6 * Pad);
  if (const QScreen* Screen = Dialog->screen())
    DialogWidth = std::min(DialogWidth, Screen->availableGeometry().width());
  Dialog->resize(DialogWidth, Dialog->height());
  // The splitter shares out its width in proportion to the sizes it is given.
  auto* Splitter = Dialog->findChild<QSplitter*>("splitter");
  // With PlacesFit 150, Pad 20 and a dialog 900 wide, the panes get 150 and 710.
  if (Splitter && Splitter->count() == 2 && Splitter->sizes().value(0) < PlacesFit)
    Splitter->setSizes({PlacesFit, std::max(PlacesFit, DialogWidth - PlacesFit - 2 * Pad)});
}

// Makes room before growing: siblings that start at or below the old bottom edge move down by the
// growth. From y 10 and height 20 to height 50, a sibling at y 35 goes to 65, while one at y 25
// stays. A smaller or equal height changes nothing.
void GrowDownward(QWidget* Control, int32_t Height) {
  const int32_t Bottom = Control->y() + Control->height(), Growth = Height - Control->height();
  if (Growth <= 0) return;
  if (QWidget* Parent = Control->parentWidget())
    for (QWidget* Sibling : Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Sibling != Control && Sibling->y() >= Bottom) Sibling->move(Sibling->x(), Sibling->y() + Growth);
  Control->resize(Control->width(), Height);
}

// The search starts at Control itself, so a form is its own parent form. Null, or a chain without
// a form, gives null.
TForm* GetParentForm(QWidget* Control) {
  for (QWidget* W = Control; W; W = W->parentWidget())
    if (auto* F = dynamic_cast<TForm*>(W)) return F;
  return nullptr;
}

TGraphicControl::TGraphicControl(QWidget* Parent) : QWidget(Parent) {}

void TGraphicControl::paintEvent(QPaintEvent* Event) {
  QPainter P(this);
  const QRect R = Event->rect();
  // The canvas covers the area to repaint, not the whole control. QRect's right and bottom are
  // inclusive, hence the + 1 for the exclusive edges of TRect.
  TCanvas Canvas(P, {R.left(), R.top(), R.right() + 1, R.bottom() + 1});
  Canvas.Font = Font;
  Paint(Canvas);
}

TPanel::TPanel(QWidget* Parent) : QWidget(Parent) {}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), ToQColor(Color));
}

TLabel::TLabel(QWidget* Parent) : QWidget(Parent) {}

void TLabel::SetCaption(const std::string& Text) {
  // The same text again paints nothing: a transparent label repaints what lies beneath it too.
  if (Text == Caption) return;
  Caption = Text;
  update();
}

// Measures outside a paint event, so a one-pixel image lends the painter. Going through DoDrawText
// keeps the measured font and flags in step with those painted.
TRect TLabel::TextRect(int32_t Width) {
  QImage Scratch(1, 1, QImage::Format_RGB32);
  QPainter P(&Scratch);
  TCanvas Canvas(P, {0, 0, 1, 1});
  TRect R{0, 0, Width, 0};
  DoDrawText(Canvas, R, (WordWrap ? DT_WORDBREAK : 0) | DT_CALCRECT);
  return R;
}

QSize TLabel::sizeHint() const {
  if (!AutoSize) return QWidget::sizeHint();
  // A wrapped label's height depends on its present width, so the hint changes when the label is
  // resized. Without wrapping, the width passed in plays no part and 0 will do.
  const TRect R = const_cast<TLabel*>(this)->TextRect(WordWrap ? width() : 0);
  return QSize(R.Width(), R.Height());
}

void TLabel::DoDrawText(TCanvas& Canvas, TRect& R, uint32_t Flags) {
  std::string Text = Caption;
  // When measuring, an empty caption counts as a space so that the label keeps the height of a
  // line. A lone "&" is the same case, as it is a prefix with no letter to show. Painting leaves
  // the caption as it is.
  if ((Flags & DT_CALCRECT) && (Text.empty() || (ShowAccelChar && Text == "&"))) Text += ' ';
  if (!ShowAccelChar) Flags |= DT_NOPREFIX;
  Canvas.Font = Font;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.DrawText(Text, R, Flags);
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TCanvas Canvas(P, ClientRect(this));
  if (!Transparent) P.fillRect(rect(), ToQColor(Color));
  uint32_t Flags = Alignment == TAlignment::taCenter         ? DT_CENTER
                   : Alignment == TAlignment::taRightJustify ? DT_RIGHT
                                                             : DT_LEFT;
  if (WordWrap) Flags |= DT_WORDBREAK;
  TRect R = ClientRect(this);
  if (Layout != TTextLayout::tlTop) {
    // A copy is measured because DT_CALCRECT rewrites the rectangle and R must keep the full width
    // for the alignment. With height 50 and text height 20, Top becomes 15 for centred and 30 for
    // bottom layout; text that is too tall gets a negative Top.
    TRect Measure = R;
    DoDrawText(Canvas, Measure, Flags | DT_CALCRECT);
    const int32_t H = Measure.Height();
    R.Top = Layout == TTextLayout::tlCenter ? (height() - H) / 2 : height() - H;
  }
  DoDrawText(Canvas, R, Flags);
}

TImage::TImage(QWidget* Parent) : QWidget(Parent) {}

void TImage::paintEvent(QPaintEvent*) {
  if (Picture.Empty()) return;
  QPainter P(this);
  TCanvas Canvas(P, ClientRect(this));
  if (Stretch) {
    Canvas.StretchDraw(ClientRect(this), Picture.Graphic);
  } else {
    // Center has no effect under Stretch. A picture larger than the control gets a negative offset
    // and loses the same amount on both sides: 140 in a width of 100 starts at -20.
    const int32_t X = Center ? (width() - Picture.Width()) / 2 : 0, Y = Center ? (height() - Picture.Height()) / 2 : 0;
    Canvas.Draw(X, Y, Picture.Graphic);
  }
}

TEdit::TEdit(QWidget* Parent) : QLineEdit(Parent) {
  setFrame(false);
  // textChanged also follows SetText, so code that sets a different text raises OnChange too.
  QObject::connect(this, &QLineEdit::textChanged, [this](const QString&) {
    if (OnChange) OnChange(this);
  });
}

void TEdit::SetText(const std::string& Value) { setText(ToQString(Value)); }

void TEdit::SetPasswordChar(char C) {
  passwordChar_ = C;
  // C decides whether the text is masked; the mask character shown is the one of Qt's style.
  setEchoMode(C ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SetFont(const TFont& F) {
  font_ = F;
  setFont(F.ToQFont());
  // A QFont carries no colour, so the font's colour has to go through the palette.
  QPalette Pal = palette();
  Pal.setColor(QPalette::Text, ToQColor(F.Color));
  setPalette(Pal);
}

void TEdit::focusInEvent(QFocusEvent* Event) {
  // Qt's handler selects the text itself when focus comes by Tab, so it runs first and AutoSelect
  // has the last word.
  QLineEdit::focusInEvent(Event);
  if (AutoSelect) {
    selectAll();
  } else {
    deselect();
    setCursorPosition(int(text().size()));
  }
}

void TEdit::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  // The handler runs before QLineEdit takes the key, so it still sees the text as it was; OnKeyUp
  // sees the changed one.
  if (OnKeyDown) OnKeyDown(this, Key, Event->modifiers());
  if (Key == 13 || Key == 27) {
    Event->accept();  // the box decides what Enter and Esc do
    return;
  }
  QLineEdit::keyPressEvent(Event);
}

void TEdit::keyReleaseEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyUp) OnKeyUp(this, Key, Event->modifiers());
  // An accepted release isn't passed on to the parent, so the form's OnKeyUp doesn't report the
  // same key again.
  Event->accept();
}

TMemo::TMemo(QWidget* Parent) : QPlainTextEdit(Parent) {}

void TMemo::SetFont(const TFont& F) {
  font_ = F;
  setFont(F.ToQFont());
}

void TShape::Paint(TCanvas& Canvas) {
  Canvas.Pen = Pen;
  Canvas.Brush = Brush;
  if (Shape == TShapeType::stRoundRect) {
    // The corner follows the shorter side: 80 by 40 gives 10.
    const int32_t Corner = std::min(width(), height()) / 4;
    Canvas.RoundRect(0, 0, width(), height(), Corner, Corner);
  } else {
    Canvas.Rectangle(0, 0, width(), height());
  }
}

// The timer runs from construction on. OnTimer is looked up at each timeout, so it can be assigned
// later, and timeouts before that do nothing.
TTimer::TTimer() {
  timer_.setInterval(interval_);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnTimer) OnTimer(this);
  });
  timer_.start();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int32_t Ms) {
  interval_ = Ms;
  // On a running timer Qt begins a new wait with the new interval; a stopped one stays stopped.
  timer_.setInterval(Ms);
}

void TTimer::SetEnabled(bool On) {
  enabled_ = On;
  if (On)
    timer_.start();
  else
    timer_.stop();
}

TForm::TForm(QWidget* Owner) : QDialog(Owner) { setModal(true); }

void TForm::SetModalResult(int32_t Result) {
  modalResult_ = Result;
  // Ends the loop in ShowModal. Outside it the result is just stored and the form stays open.
  if (Result != mrNone && inModal_) done(Result);
}

int32_t TForm::ShowModal() {
  // Clears the result of an earlier run, which would otherwise be returned if this one ended
  // without setting its own.
  modalResult_ = mrNone;
  inModal_ = true;
  exec();
  inModal_ = false;
  return modalResult_;
}

void TForm::SetClientSize(int32_t Width, int32_t Height) {
  // Stored before the size is set, because resizeEvent compares the new size with fixed_.
  fixed_ = QSize(Width, Height);
  setFixedSize(Width, Height);
}

// Qt hides a visible window when its flags change, so this belongs before showing, or the form has
// to be shown again.
void TForm::SetBorderless(bool On) { setWindowFlag(Qt::FramelessWindowHint, On); }

void TForm::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyDown && !KeyOfTextField(this)) OnKeyDown(this, Key, Event->modifiers());
  Event->accept();  // Esc and Enter are the form's own business, not QDialog's
}

void TForm::keyReleaseEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyUp && !KeyOfTextField(this)) OnKeyUp(this, Key, Event->modifiers());
  Event->accept();
}

void TForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  if (fixed_.isValid() && size() != fixed_) {
    int32_t W = width(), H = height();
    // Without OnCanResize the new size stands. A refusal resizes back, and the nested resizeEvent
    // then finds the size equal to fixed_ and goes no further.
    if (OnCanResize && !OnCanResize(this, W, H)) resize(fixed_);
  }
  // A resize from outside while maximised is put to WindowPosChanging again; SWP_NOMOVE marks it
  // as a change of size alone. During Place itself placing_ blocks this.
  if (maximized_ && !placing_) Place(geometry(), SWP_NOMOVE);
}

void TForm::moveEvent(QMoveEvent* Event) {
  QDialog::moveEvent(Event);
  if (maximized_ && !placing_) Place(geometry(), SWP_NOSIZE);
}

TWindowState TForm::WindowState() const {
  if (isMinimized()) return TWindowState::wsMinimized;
  return maximized_ ? TWindowState::wsMaximized : TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState State) {
  switch (State) {
    case TWindowState::wsMinimized:
      showMinimized();
      return;
    case TWindowState::wsMaximized: {
      if (isMinimized()) showNormal();
      if (maximized_) return;
      // If the window manager has already maximised the window, geometry() is the large rectangle,
      // so the bounds to return to come from normalGeometry().
      const bool ByManager = windowState() & Qt::WindowMaximized;
      normalBounds_ = ByManager && normalGeometry().isValid() ? normalGeometry() : geometry();
      // Set before Place, whose change of window state reaches changeEvent, and that ignores a
      // form already maximised.
      maximized_ = true;
      const std::vector<TMonitorInfo> List = Monitors();
      const int32_t M = MonitorFromRect(List, {x(), y(), x() + width(), y() + height()});
      if (M < 0) return;
      // The monitor's full bounds are proposed, task bar included; leaving the task bar free is up
      // to WindowPosChanging.
      const TRect& B = List[size_t(M)].Bounds;
      Place(QRect(B.Left, B.Top, B.Width(), B.Height()), 0);
      return;
    }
    case TWindowState::wsNormal:
      if (isMinimized()) showNormal();
      if (!maximized_) return;
      // Cleared first, so that the move and resize events of the restore don't go to Place.
      maximized_ = false;
      if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
      setGeometry(normalBounds_);
      return;
  }
}

// Offers Target to WindowPosChanging and applies what Pos holds afterwards. Flags go to that call
// alone and don't limit what is applied.
void TForm::Place(const QRect& Target, uint32_t Flags) {
  WINDOWPOS Pos{Target.x(), Target.y(), Target.width(), Target.height(), Flags};
  WindowPosChanging(Pos);
  const QRect R(Pos.x, Pos.y, Pos.cx, Pos.cy);
  // Ends the exchange with the window manager: a move or resize event that arrives late, after
  // placing_ is down again, finds the form in place and changes nothing.
  if (R == geometry()) return;
  placing_ = true;
  // The window manager's maximised state would keep the window where it put it.
  if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
  setGeometry(R);
  placing_ = false;
}

void TForm::changeEvent(QEvent* Event) {
  QDialog::changeEvent(Event);
  // Lets through just a maximising that came from outside, such as by the title bar. It is queued
  // so that Qt finishes its own state change before the form takes over with bounds of its own.
  if (Event->type() != QEvent::WindowStateChange || placing_ || maximized_) return;
  if (windowState() & Qt::WindowMaximized)
    QMetaObject::invokeMethod(
        this, [this] { SetWindowState(TWindowState::wsMaximized); }, Qt::QueuedConnection);
}

void TForm::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), ToQColor(Color));
}

// Replaces QDialog's way of closing, so Cancel from Qt, for instance through the window's close
// button, ends ShowModal with mrCancel.
void TForm::reject() { SetModalResult(mrCancel); }

}  // namespace platform::ui
