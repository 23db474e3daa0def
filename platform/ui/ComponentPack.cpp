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
  PagerCaption.TextColor = 0x8B4215;
  PageAppearance.Color = 0xFAF1E9;
  PageAppearance.ColorTo = 0xEDD8C7;
  PagerCaption.Font.Name = "Tahoma";
  PagerCaption.Font.PixelHeight = 11;
}

TAdvToolBarPager::TAdvToolBarPager(QWidget* Parent) : QWidget(Parent) { setFocusPolicy(Qt::StrongFocus); }

void TAdvToolBarPager::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TCanvas Canvas(P, {0, 0, width(), height()});
  TAdvToolBarOfficeStyler Default;
  const TAdvToolBarOfficeStyler& S = ToolBarStyler ? *ToolBarStyler : Default;
  const int32_t Half = CaptionHeight / 2;
  PaintVerticalGradient(Canvas, {0, 0, width(), Half}, S.PagerCaption.Color, S.PagerCaption.ColorTo);
  PaintVerticalGradient(Canvas, {0, Half, width(), CaptionHeight}, S.PagerCaption.ColorMirror,
                        S.PagerCaption.ColorMirrorTo);
  const TPageAppearance& Page = S.PageAppearance;
  PaintVerticalGradient(Canvas, {0, CaptionHeight, width(), height()}, Page.Color, Page.ColorTo);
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
  TRect R{CaptionIndent, 0, width() - CaptionRightIndent, CaptionHeight};
  Canvas.DrawText(Caption, R, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TAdvToolBarPager::mousePressEvent(QMouseEvent* Event) {
  if (!CanMove || Event->button() != Qt::LeftButton || Event->position().y() >= CaptionHeight) return;
  QWindow* W = window()->windowHandle();
  if (W && W->startSystemMove()) return;
  dragging_ = true;  // no system move: drag it ourselves
  dragFrom_ = Event->globalPosition().toPoint() - window()->pos();
}

void TAdvToolBarPager::mouseMoveEvent(QMouseEvent* Event) {
  if (dragging_) window()->move(Event->globalPosition().toPoint() - dragFrom_);
}

void TAdvToolBarPager::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TAdvToolBarPager::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyDown) OnKeyDown(this, Key, Event->modifiers());
  Event->accept();
}

void TAdvToolBarPager::keyReleaseEvent(QKeyEvent* Event) {
  uint16_t Key = VirtualKeyOf(Event->key());
  if (OnKeyUp) OnKeyUp(this, Key, Event->modifiers());
  Event->accept();
}

TAdvGlowButton::TAdvGlowButton(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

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
  Canvas.DrawText(Caption, R, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TAdvGlowButton::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  down_ = true;
  update();
}

void TAdvGlowButton::mouseReleaseEvent(QMouseEvent* Event) {
  const bool Was = down_;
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
  if (Key == 32) Click();
  Event->accept();
}

TAdvProgressBar::TAdvProgressBar(QWidget* Parent) : QWidget(Parent) {}

void TAdvProgressBar::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), ToQColor(BackgroundColor));
  const int32_t Span = Max - Min;
  const int32_t W = Infinite || Span <= 0 ? width() / 4 : int32_t(int64_t(width()) * (Position - Min) / Span);
  P.fillRect(0, 0, W, height(), ToQColor(Color));
}

}  // namespace platform::ui
