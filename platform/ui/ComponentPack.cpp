/*
 * Paints and runs a self-drawn window caption with its system buttons, a push button and a
 * progress bar. The pager fills its colours from the styler it points to, or from a default one,
 * and turns mouse presses on its edges and caption band into sizing and moving the window. Its
 * caption buttons are child widgets that act on the top-level window, through TForm where there is
 * one and plain Qt otherwise. Mouse handlers only record hot and pressed states and ask for a
 * repaint; the paint handlers choose the look from them.
 */
#include "platform/ui/ComponentPack.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace platform::ui {

namespace {

TColor Mix(TColor From, TColor To, int32_t I, int32_t N) {
  const TColor A = ColorToRGB(From), B = ColorToRGB(To);
  if (N <= 1) return A;
  auto Ch = [&](int Shift) {
    const int32_t X = int32_t(A >> Shift & 0xFF), Y = int32_t(B >> Shift & 0xFF);
    return TColor(X + (Y - X) * I / (N - 1)) << Shift;
  };
  return Ch(0) | Ch(8) | Ch(16);
}

}  // namespace

// Without a From colour nothing is painted and what lies below stays; without a To colour the fill
// is flat. An empty or negative height runs no step.
void PaintVerticalGradient(TCanvas& Canvas, const TRect& R, TColor From, TColor To) {
  if (From == clNone) return;
  if (To == clNone) To = From;
  const int32_t N = R.Height();
  for (int32_t Y = 0; Y < N; ++Y)
    Canvas.Painter().fillRect(R.Left, R.Top + Y, R.Width(), 1, ToQColor(Mix(From, To, Y, N)));
}

TAdvToolBarOfficeStyler::TAdvToolBarOfficeStyler() {
  // The form resource's Office 2007 Luna look, until a skin replaces it.
  PagerCaption.Color = 0xF7E4D3;
  PagerCaption.ColorTo = 0xF1D2B8;
  PagerCaption.ColorMirror = 0xE9C3A3;
  PagerCaption.ColorMirrorTo = 0xF4DCC6;
  // Blue is the high byte here: 0x8B4215 is red 0x15, green 0x42, blue 0x8B, a dark blue.
  PagerCaption.TextColor = 0x8B4215;
  PageAppearance.Color = 0xFAF1E9;
  PageAppearance.ColorTo = 0xEDD8C7;
  PagerCaption.Font.Name = "Tahoma";
  PagerCaption.Font.PixelHeight = 11;
}

namespace {

constexpr int32_t kCaptionButtonWidth = 26, kCaptionButtonHeight = 20, kCaptionButtonsMargin = 4;
constexpr int32_t kSizingBorder = 4;

// Null when the top-level window is not a TForm; the callers then fall back to Qt's own window
// state.
TForm* FormOf(QWidget* W) { return dynamic_cast<TForm*>(W->window()); }

bool IsMaximized(QWidget* W) {
  const TForm* F = FormOf(W);
  return F ? F->WindowState() == TWindowState::wsMaximized : W->window()->isMaximized();
}

void ToggleMaximized(QWidget* W) {
  if (TForm* F = FormOf(W))
    F->SetWindowState(F->WindowState() == TWindowState::wsMaximized ? TWindowState::wsNormal
                                                                    : TWindowState::wsMaximized);
  else if (W->window()->isMaximized())
    W->window()->showNormal();
  else
    W->window()->showMaximized();
}

// A system button of the caption band: its symbol in the caption's text colour, lit while hot.
class TCaptionButtonControl : public QWidget {
 public:
  TCaptionButtonControl(TAdvToolBarPager* Pager, TAdvToolBarPager::TCaptionButton Kind)
      : QWidget(Pager), pager_(Pager), kind_(Kind) {
    setAttribute(Qt::WA_Hover);
    resize(kCaptionButtonWidth, kCaptionButtonHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    // Lives on the stack until painting ends, so S stays valid when the pager has no styler.
    TAdvToolBarOfficeStyler Default;
    const TAdvToolBarOfficeStyler& S = pager_->ToolBarStyler ? *pager_->ToolBarStyler : Default;
    // Translucent white keeps the caption's gradient visible: alpha 96 under the mouse, 160 when
    // also pressed. A pressed button the mouse has left is not lit.
    if (hot_) P.fillRect(rect(), QColor(255, 255, 255, down_ ? 160 : 96));
    P.setPen(QPen(ToQColor(S.PagerCaption.TextColor), 1));
    const int32_t CX = width() / 2, CY = height() / 2;
    switch (kind_) {
      case TAdvToolBarPager::cbMinimize:
        P.drawLine(CX - 5, CY + 4, CX + 4, CY + 4);
        P.drawLine(CX - 5, CY + 5, CX + 4, CY + 5);
        break;
      case TAdvToolBarPager::cbMaximize:
        if (IsMaximized(this)) {
          P.drawRect(CX - 5, CY - 2, 7, 6);  // the window in front, the one behind peeks out
          P.drawLine(CX - 2, CY - 5, CX + 5, CY - 5);
          P.drawLine(CX + 5, CY - 5, CX + 5, CY + 1);
        } else {
          // A one-pixel pen makes drawRect cover one pixel more than the given size, so 9 spans CX
          // - 5 to CX + 4, as wide as the minimize symbol. The line below doubles the top edge
          // like a title bar.
          P.drawRect(CX - 5, CY - 5, 9, 9);
          P.drawLine(CX - 5, CY - 4, CX + 4, CY - 4);
        }
        break;
      case TAdvToolBarPager::cbClose:
        // The diagonals alone are smoothed; the other symbols consist of straight pixel lines.
        P.setRenderHint(QPainter::Antialiasing);
        P.setPen(QPen(ToQColor(S.PagerCaption.TextColor), 1.5));
        P.drawLine(QPointF(CX - 4.5, CY - 4.5), QPointF(CX + 4.5, CY + 4.5));
        P.drawLine(QPointF(CX - 4.5, CY + 4.5), QPointF(CX + 4.5, CY - 4.5));
        break;
    }
  }
  void enterEvent(QEnterEvent*) override {
    hot_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hot_ = false;
    update();
  }
  // The base handler is not called, so the event stays accepted and does not reach the pager,
  // where the same press would start moving or sizing the window.
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() != Qt::LeftButton) return;
    down_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    // A click needs the left press on this button and the release inside it; dragging off before
    // letting go cancels it.
    const bool Clicked = down_ && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    down_ = false;
    update();
    if (!Clicked) return;
    switch (kind_) {
      case TAdvToolBarPager::cbMinimize:
        if (TForm* F = FormOf(this))
          F->SetWindowState(TWindowState::wsMinimized);
        else
          window()->showMinimized();
        break;
      case TAdvToolBarPager::cbMaximize:
        ToggleMaximized(this);
        // The symbol depends on the window state, which has just changed.
        update();
        break;
      case TAdvToolBarPager::cbClose:
        window()->close();
        break;
    }
  }

 private:
  TAdvToolBarPager* pager_;
  TAdvToolBarPager::TCaptionButton kind_;
  bool hot_ = false, down_ = false;
};

}  // namespace

TAdvToolBarPager::TAdvToolBarPager(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the sizing cursors at the frame's edges
}

// K indexes the wanted flags, the names and the button slots alike, and is cast to the button
// kind, so all must keep the same order. Buttons already there are kept, which makes repeated
// calls harmless. A new button takes its name from the pager's object name at that moment, so name
// the pager first.
void TAdvToolBarPager::SetCaptionButtons(bool Minimize, bool Maximize, bool Close) {
  const bool Wanted[3] = {Minimize, Maximize, Close};
  static const char* const Names[3] = {"_Minimize", "_Maximize", "_Close"};
  for (int K = 0; K < 3; ++K) {
    if (Wanted[K] && !buttons_[K]) {
      buttons_[K] = new TCaptionButtonControl(this, TCaptionButton(K));
      buttons_[K]->setObjectName(objectName() + Names[K]);
    } else if (!Wanted[K] && buttons_[K]) {
      delete buttons_[K];
      buttons_[K] = nullptr;
    }
  }
  PlaceCaptionButtons();
}

// The room the buttons take at the right end: three give 3 * 26 + 4 = 82, none gives 0 without the
// margin.
int32_t TAdvToolBarPager::CaptionButtonsWidth() const {
  int32_t N = 0;
  for (QWidget* B : buttons_) N += B ? 1 : 0;
  return N ? N * kCaptionButtonWidth + kCaptionButtonsMargin : 0;
}

// Places from the right, last slot first, so an absent button leaves no gap. In a width of 400 all
// three stand at x = 370, 344 and 318. The height is centred in the band: with CaptionHeight 30, y
// is 5. Positions hold until the next call, which a resize makes.
void TAdvToolBarPager::PlaceCaptionButtons() {
  int32_t Right = width() - kCaptionButtonsMargin;
  for (int K = 2; K >= 0; --K)
    if (buttons_[K]) {
      Right -= kCaptionButtonWidth;
      buttons_[K]->move(Right, (CaptionHeight - kCaptionButtonHeight) / 2);
    }
}

void TAdvToolBarPager::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PlaceCaptionButtons();
}

Qt::Edges TAdvToolBarPager::SizingEdges(const QPoint& P) const {
  const QWidget* W = window();
  // No sizing for a window of fixed size, a maximized one, or a pager that does not cover the
  // whole window, whose edges are then not the window's edges. The cast is needed because the
  // helper takes a non-const widget.
  if (W->minimumSize() == W->maximumSize() || IsMaximized(const_cast<TAdvToolBarPager*>(this)) ||
      mapTo(W, QPoint(0, 0)) != QPoint(0, 0) || size() != W->size())
    return {};
  Qt::Edges E;
  // The tests are independent, so a corner yields two edges. At width 200 the left zone is x 0..3
  // and the right one 196..199.
  if (P.x() < kSizingBorder) E |= Qt::LeftEdge;
  if (P.x() >= width() - kSizingBorder) E |= Qt::RightEdge;
  if (P.y() < kSizingBorder) E |= Qt::TopEdge;
  if (P.y() >= height() - kSizingBorder) E |= Qt::BottomEdge;
  return E;
}

void TAdvToolBarPager::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TCanvas Canvas(P, {0, 0, width(), height()});
  TAdvToolBarOfficeStyler Default;
  const TAdvToolBarOfficeStyler& S = ToolBarStyler ? *ToolBarStyler : Default;
  // With an odd height the lower part gets the extra row: 25 splits into 12 and 13.
  const int32_t Half = CaptionHeight / 2;
  PaintVerticalGradient(Canvas, {0, 0, width(), Half}, S.PagerCaption.Color, S.PagerCaption.ColorTo);
  PaintVerticalGradient(Canvas, {0, Half, width(), CaptionHeight}, S.PagerCaption.ColorMirror,
                        S.PagerCaption.ColorMirrorTo);
  const TPageAppearance& Page = S.PageAppearance;
  PaintVerticalGradient(Canvas, {0, CaptionHeight, width(), height()}, Page.Color, Page.ColorTo);
  // Borders come after the gradients, which would cover them. The brush is cleared first, or
  // Rectangle would fill the inside.
  if (Page.BorderColor != clNone) {
    Canvas.Brush.Style = TBrushStyle::bsClear;
    Canvas.Pen.Color = Page.BorderColor;
    Canvas.Rectangle(0, 0, width(), height());
  }
  if (S.PagerCaption.BorderColor != clNone) {
    Canvas.Brush.Style = TBrushStyle::bsClear;
    Canvas.Pen.Color = S.PagerCaption.BorderColor;
    Canvas.Rectangle(0, 0, width(), CaptionHeight);
  }
  Canvas.Font = S.PagerCaption.Font;
  Canvas.Font.Color = S.PagerCaption.TextColor;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  // The text is centred between the two indents, not in the whole width, so unequal indents shift
  // it.
  TRect R{CaptionIndent, 0, width() - CaptionRightIndent, CaptionHeight};
  Canvas.DrawText(Caption, R, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TAdvToolBarPager::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  // Edges go before the caption test because the top rows of the band belong to both; there sizing
  // wins over moving.
  if (const Qt::Edges Edges = SizingEdges(Event->position().toPoint())) {
    if (QWindow* W = window()->windowHandle()) W->startSystemResize(Edges);
    return;
  }
  if (!CanMove || Event->position().y() >= CaptionHeight) return;
  QWindow* W = window()->windowHandle();
  if (W && W->startSystemMove()) return;
  dragging_ = true;  // no system move: drag it ourselves
  // The offset from the window's corner to the mouse, constant during the drag. Mouse at (500,
  // 300) and window at (450, 290) give (50, 10); a move to (510, 300) puts the window at (460,
  // 290).
  dragFrom_ = Event->globalPosition().toPoint() - window()->pos();
}

void TAdvToolBarPager::mouseMoveEvent(QMouseEvent* Event) {
  if (dragging_) {
    window()->move(Event->globalPosition().toPoint() - dragFrom_);
    return;
  }
  const Qt::Edges E = SizingEdges(Event->position().toPoint());
  // Corners are tested first, since the single-edge tests below would match them too.
  if (E == (Qt::LeftEdge | Qt::TopEdge) || E == (Qt::RightEdge | Qt::BottomEdge))
    setCursor(Qt::SizeFDiagCursor);
  else if (E == (Qt::RightEdge | Qt::TopEdge) || E == (Qt::LeftEdge | Qt::BottomEdge))
    setCursor(Qt::SizeBDiagCursor);
  else if (E & (Qt::LeftEdge | Qt::RightEdge))
    setCursor(Qt::SizeHorCursor);
  else if (E)
    setCursor(Qt::SizeVerCursor);
  else
    unsetCursor();
}

void TAdvToolBarPager::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Without a maximize button a double click does nothing, so the caption cannot reach a state its
  // buttons do not offer.
  if (Event->button() == Qt::LeftButton && Event->position().y() < CaptionHeight && buttons_[cbMaximize])
    ToggleMaximized(this);
}

void TAdvToolBarPager::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TAdvToolBarPager::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  // The handler is skipped when KeyOfTextField answers true. The event is accepted in either case,
  // so Qt does not pass it on to the parent widget.
  if (OnKeyDown && !KeyOfTextField(this)) OnKeyDown(this, Key, Event->modifiers());
  Event->accept();
}

void TAdvToolBarPager::keyReleaseEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyUp && !KeyOfTextField(this)) OnKeyUp(this, Key, Event->modifiers());
  Event->accept();
}

TAdvGlowButton::TAdvGlowButton(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

// Shared by mouse and keyboard. The modal result is set before OnClick runs, so the handler finds
// it in place and can still change it. Without a parent form only OnClick runs.
void TAdvGlowButton::Click() {
  if (!isEnabled()) return;
  if (ModalResult != 0)
    if (TForm* F = GetParentForm(this)) F->SetModalResult(ModalResult);
  if (OnClick) OnClick(this);
}

void TAdvGlowButton::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TCanvas Canvas(P, {0, 0, width(), height()});
  const TGlowButtonAppearance& A = Appearance;
  // Starts with the normal look; then disabled comes before pressed, and pressed before hot. A
  // disabled button keeps the normal border colour, as that branch does not set one.
  TColor C1 = A.Color, C2 = A.ColorTo, M1 = A.ColorMirror, M2 = A.ColorMirrorTo, Border = A.BorderColor;
  if (!isEnabled()) {
    C1 = A.ColorDisabled, C2 = A.ColorDisabledTo, M1 = A.ColorMirrorDisabled, M2 = A.ColorMirrorDisabledTo;
  } else if (down_) {
    C1 = A.ColorDown, C2 = A.ColorDownTo, M1 = A.ColorMirrorDown, M2 = A.ColorMirrorDownTo, Border = A.BorderColorDown;
  } else if (hot_) {
    C1 = A.ColorHot, C2 = A.ColorHotTo, M1 = A.ColorMirrorHot, M2 = A.ColorMirrorHotTo, Border = A.BorderColorHot;
  }
  const int32_t Half = height() / 2;
  PaintVerticalGradient(Canvas, {0, 0, width(), Half}, C1, C2);
  PaintVerticalGradient(Canvas, {0, Half, width(), height()}, M1, M2);
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Pen.Color = Border;
  if (Rounded) {
    // The corner pixels take the parent's colour: rounded, not square.
    Canvas.RoundRect(0, 0, width(), height(), 6, 6);
  } else {
    Canvas.Rectangle(0, 0, width(), height());
  }
  Canvas.Font = Font;
  TRect R{0, 0, width(), height()};
  // Without DT_NOPREFIX an ampersand marks the next letter as the shortcut and is not shown
  // itself, unlike in the pager's caption.
  Canvas.DrawText(Caption, R, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TAdvGlowButton::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  down_ = true;
  update();
}

void TAdvGlowButton::mouseReleaseEvent(QMouseEvent* Event) {
  const bool Was = down_;
  // Cleared before Click, so that a handler which runs its own event loop, such as a dialog, does
  // not leave the button drawn as pressed.
  down_ = false;
  update();
  if (Was && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) Click();
}

void TAdvGlowButton::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void TAdvGlowButton::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void TAdvGlowButton::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyDown) OnKeyDown(this, Key, Event->modifiers());
  Event->accept();
}

void TAdvGlowButton::keyReleaseEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyUp) OnKeyUp(this, Key, Event->modifiers());
  // 32 is the space bar. OnKeyUp runs first, then the click.
  if (Key == 32) Click();
  Event->accept();
}

TAdvProgressBar::TAdvProgressBar(QWidget* Parent) : QWidget(Parent) {}

void TAdvProgressBar::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), ToQColor(BackgroundColor));
  const int32_t Span = Max - Min;
  // An endless bar or an empty range shows a fixed quarter of the width, which also keeps Span
  // from being a zero divisor. Otherwise the fill is proportional: width 200, range 0 to 100 and
  // Position 50 give 100. The product is formed in 64 bits because width times position can exceed
  // 32.
  const int32_t W = Infinite || Span <= 0 ? width() / 4 : int32_t(int64_t(width()) * (Position - Min) / Span);
  P.fillRect(0, 0, W, height(), ToQColor(Color));
}

}  // namespace platform::ui
