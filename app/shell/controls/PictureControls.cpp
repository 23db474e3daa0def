/*
 * Picture controls that show a state by copying one of several prepared pictures into Picture, and
 * a cursor made from a bitmap with a transparent key colour. The check box keeps its checked state
 * apart from the enabled one and shows both through UpdateState. The hover button sends its
 * normal, hot and down pictures through Show.
 */
#include "app/shell/controls/PictureControls.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

namespace app {

namespace ui = platform::ui;

TRVKCheckBox3State::TRVKCheckBox3State(QWidget* Parent) : ui::TImage(Parent) {
  resize(20, 20);
  Picture.Clear();
  setToolTip(QString());
}

void TRVKCheckBox3State::UpdateState(int State) {
  const ui::TPicture& P = State == 2 ? PictureDisabled : State == 1 ? PictureChecked : PictureUnchecked;
  const std::string& H = State == 2 ? HintDisabled : State == 1 ? HintChecked : HintUnchecked;
  Picture.Assign(P);
  setToolTip(ui::ToQString(H));
  update();
}

void TRVKCheckBox3State::SetChecked(bool Value) {
  checked_ = Value;
  // While disabled, only the value is stored; SetEnabled(true) shows it later.
  if (isEnabled()) UpdateState(Value ? 1 : 0);
}

void TRVKCheckBox3State::SetEnabled(bool Value) {
  setEnabled(Value);
  UpdateState(!Value ? 2 : checked_ ? 1 : 0);
}

void TRVKCheckBox3State::Loaded() { UpdateState(!isEnabled() ? 2 : checked_ ? 1 : 0); }

void TRVKCheckBox3State::Click() {
  if (!isEnabled()) return;
  // The state changes before OnClick, so the handler reads the new value.
  SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

void TRVKCheckBox3State::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) Click();
}

bool TRVKBitmapCursor::LoadFromFile(const std::string& FileName, ui::TColor TransparentColor, int32_t ScalePercent) {
  QImage Source;
  if (!Source.load(ui::ToQString(FileName))) return false;
  // 32 pixels at 150 percent give 48; 1 pixel at 50 percent gives 0 and is refused. Both failures
  // return before a member changes, so an earlier cursor survives.
  const int W = Source.width() * ScalePercent / 100, H = Source.height() * ScalePercent / 100;
  if (W <= 0 || H <= 0) return false;
  Bitmap = Source.convertToFormat(QImage::Format_RGB888)
               .scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_RGB888);
  MaskBitmap = QImage(W, H, QImage::Format_RGB888);
  ColorBitmap = QImage(W, H, QImage::Format_RGB888);
  const ui::TColor Key = ui::ColorToRGB(TransparentColor);
  QImage Alpha(W, H, QImage::Format_ARGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const QRgb P = Bitmap.pixel(x, y);
      // Only an exact match with the key colour, tested after scaling, becomes transparent.
      const bool Clear = ui::FromRGB(uint8_t(qRed(P)), uint8_t(qGreen(P)), uint8_t(qBlue(P))) == Key;
      // The pair follows the AND/XOR cursor convention: white in the mask with black in the
      // colours leaves the screen as it is.
      MaskBitmap.setPixel(x, y, Clear ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      ColorBitmap.setPixel(x, y, Clear ? qRgb(0, 0, 0) : P);
      Alpha.setPixel(x, y, Clear ? qRgba(0, 0, 0, 0) : (P | 0xFF000000u));
    }
  // The hot spot is the centre of the scaled picture.
  cursor_ = std::make_unique<QCursor>(QPixmap::fromImage(Alpha), W / 2, H / 2);
  return true;
}

TVeskImageAdv::TVeskImageAdv(QWidget* Parent) : ui::TImage(Parent) { setAttribute(Qt::WA_Hover); }

void TVeskImageAdv::Show(const ui::TPicture& P) {
  // An empty picture leaves the current one showing, so a missing hot picture is harmless.
  if (P.Empty() || !enabled_) return;
  Picture.Assign(P);
  update();
}

void TVeskImageAdv::SetAdvNormalPic(const ui::TPicture& P) {
  AdvNormalPic.Assign(P);
  Show(AdvNormalPic);
}

void TVeskImageAdv::SetEnabled(bool Value) {
  // Must be set before Show, which refuses to change the picture while this is false.
  enabled_ = Value;
  setEnabled(Value);
  if (Value) {
    Show(AdvNormalPic);
  } else {
    if (!AdvDisabledPic.Empty()) {
      Picture.Assign(AdvDisabledPic);
      update();
    }
    // leaveEvent does nothing once disabled, so the handler is called here to end a hover in
    // progress.
    if (OnMouseLeave) OnMouseLeave(this);
  }
}

void TVeskImageAdv::enterEvent(QEnterEvent*) {
  if (!enabled_) return;
  if (OnMouseEnter) OnMouseEnter(this);
  Show(AdvHotPic);
}

void TVeskImageAdv::leaveEvent(QEvent*) {
  if (!enabled_) return;
  if (OnMouseLeave) OnMouseLeave(this);
  Show(AdvNormalPic);
}

void TVeskImageAdv::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !enabled_) return;
  if (start_ == QPoint(-1, -1)) start_ = pos();  // the first press only
  move(x() + 1, y() + 1);
  Show(AdvDownPic.Empty() ? AdvNormalPic : AdvDownPic);
}

void TVeskImageAdv::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !enabled_) return;
  // Takes back the one pixel shift made by the press.
  if (x() > start_.x() && y() > start_.y()) move(x() - 1, y() - 1);
  Show(AdvHotPic.Empty() ? AdvNormalPic : AdvHotPic);
}

}  // namespace app
