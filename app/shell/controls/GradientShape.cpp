/*
 * Draws a vertical gradient from a stored list of row colours, and a label whose look ignores the
 * enabled state. gradient_ holds one colour per pixel row; a change of height or colour rebuilds
 * it through UpdateGradient, and Paint only replays it.
 */
#include "app/shell/controls/GradientShape.h"

#include <QResizeEvent>
#include <cmath>

#include "app/shell/core/PageNumbers.h"

namespace app {

namespace ui = platform::ui;

TKQGShape::TKQGShape(QWidget* Parent) : ui::TGraphicControl(Parent) {}

void TKQGShape::SetColorTo(ui::TColor C) {
  colorTo_ = C;
  UpdateGradient();
}

void TKQGShape::SetColor(ui::TColor C) {
  Color = C;
  UpdateGradient();
}

// The shape is one flat colour after this, so a different ColorTo must be set later.
void TKQGShape::Loaded() { SetColorTo(Color); }

void TKQGShape::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // This may deliver a resizeEvent at once, whose nested SetBounds fills gradient_; the size test
  // below then finds nothing left to do.
  setGeometry(Left, Top, Width, std::max(0, Height));
  if (Height < 0)
    gradient_.clear();
  else if (size_t(Height) != gradient_.size()) {
    gradient_.assign(size_t(Height), 0);
    UpdateGradient();
  }
}

void TKQGShape::resizeEvent(QResizeEvent* Event) {
  ui::TGraphicControl::resizeEvent(Event);
  if (size_t(height()) != gradient_.size()) SetBounds(x(), y(), width(), height());
}

void TKQGShape::UpdateGradient() {
  const size_t Rows = gradient_.size();
  if (Rows == 0) return;
  const ui::TColor A = ui::ColorToRGB(Color), B = ui::ColorToRGB(colorTo_);
  double Value[3], Step[3];
  for (int k = 0; k < 3; ++k) {
    const int S = int(A >> (8 * k) & 0xFF), E = int(B >> (8 * k) & 0xFF);
    Value[k] = S;
    // A single row has no distance to divide by. From 0 to 90 over 4 rows the step is 30.
    Step[k] = Rows > 1 ? (E > S ? 1 : E < S ? -1 : 0) * (std::abs(E - S) / double(Rows - 1)) : 0;
  }
  for (size_t y = 0; y + 1 < Rows; ++y) {
    gradient_[y] =
        ui::FromRGB(uint8_t(RoundHalfUp(Value[0])), uint8_t(RoundHalfUp(Value[1])), uint8_t(RoundHalfUp(Value[2])));
    for (int k = 0; k < 3; ++k) Value[k] += Step[k];
  }
  // Set directly, so the last row is exactly ColorTo whatever rounding the sums gathered.
  gradient_[Rows - 1] = B;
  update();
}

void TKQGShape::Paint(ui::TCanvas& Canvas) {
  const ui::TPen Saved = Canvas.Pen;
  Canvas.Pen.Style = ui::TPenStyle::psSolid;
  Canvas.Pen.Width = 1;
  for (int32_t y = 0; y < height() && size_t(y) < gradient_.size(); ++y) {
    Canvas.Pen.Color = gradient_[size_t(y)];
    Canvas.MoveTo(0, y);
    Canvas.LineTo(width(), y);
  }
  if (BorderColor != ui::clNone) {
    Canvas.Pen.Color = BorderColor;
    Canvas.Brush.Style = ui::TBrushStyle::bsClear;
    Canvas.RoundRect(0, 0, width(), height(), 5, 5);
  }
  Canvas.Pen = Saved;
}

void TKQLabel::DoDrawText(ui::TCanvas& Canvas, ui::TRect& R, uint32_t Flags) {
  std::string Text = Caption;
  // When measuring, a caption that shows nothing gets a space, so the result still has a line's
  // height.
  if ((Flags & ui::DT_CALCRECT) && (Text.empty() || (ShowAccelChar && Text == "&"))) Text += ' ';
  if (!ShowAccelChar) Flags |= ui::DT_NOPREFIX;
  Canvas.Font = Font;
  Canvas.Brush.Style = ui::TBrushStyle::bsClear;
  Canvas.DrawText(Text, R, Flags);  // enabled or not, the same look
}

}  // namespace app
