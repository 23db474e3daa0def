/*
 * Turns drawing calls in GDI's terms into QPainter calls. Lines and rectangles become filled pixel
 * rectangles, which fixes exactly which pixels are touched; rounded rectangles go through a path
 * instead. Each call reads Pen, Brush and Font as they are at that moment, so they must be set
 * first. The text calls load Font into the painter and leave its font and pen changed. The painter
 * is held by reference and must outlive the canvas.
 */
#include "platform/ui/Canvas.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "platform/graphics/ColorNames.h"
#include "platform/ui/FileNames.h"

namespace platform::ui {

// The qualifier picks the function of the outer namespace; without it this one would call itself.
TColor ColorToRGB(TColor Color) { return platform::ColorToRGB(Color); }

QColor ToQColor(TColor Color) {
  const TColor C = ColorToRGB(Color);
  return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

// Red takes the low byte: FromRGB(0x12, 0x34, 0x56) gives 0x563412.
TColor FromRGB(uint8_t R, uint8_t G, uint8_t B) { return TColor(R) | TColor(G) << 8 | TColor(B) << 16; }

QFont TFont::ToQFont() const {
  QFont F(ToQString(Name));
  // Qt accepts only pixel sizes above zero, so a height of 0 becomes 1.
  F.setPixelSize(std::max(1, PixelHeight));
  F.setBold(Style & fsBold);
  F.setItalic(Style & fsItalic);
  F.setUnderline(Style & fsUnderline);
  F.setStrikeOut(Style & fsStrikeOut);
  F.setHintingPreference(QFont::PreferFullHinting);
  F.setStyleStrategy(QFont::NoAntialias);
  return F;
}

int32_t MeasureTextWidth(const std::string& Text, const TFont& Font) {
  if (Text.empty()) return 0;
  return QFontMetrics(Font.ToQFont()).horizontalAdvance(ToQString(Text));
}

TCanvas::TCanvas(QPainter& Painter, TRect Clip) : painter_(Painter), clip_(Clip) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
}

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  penX_ = X;
  penY_ = Y;
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  if (Pen.Style != TPenStyle::psClear) {
    const QColor C = ToQColor(Pen.Color);
    const int32_t W = std::max(1, Pen.Width);
    if (penY_ == Y) {
      // The start pixel is drawn and the end pixel is not, in both directions. From 5 to 10 this
      // fills 5..9; from 10 to 5 both ends shift by one and it fills 6..10. A line of no length
      // fills nothing.
      const int32_t A = std::min(penX_, X + (X < penX_ ? 1 : 0)), B = std::max(penX_ + (X < penX_ ? 1 : 0), X);
      // Centres the width on the line: 3 covers one row above and one below, 2 covers Y and Y + 1.
      painter_.fillRect(A, Y - (W - 1) / 2, B - A, W, C);
    } else if (penX_ == X) {
      const int32_t A = std::min(penY_, Y + (Y < penY_ ? 1 : 0)), B = std::max(penY_ + (Y < penY_ ? 1 : 0), Y);
      painter_.fillRect(X - (W - 1) / 2, A, W, B - A, C);
    } else {
      // Bresenham, the last point left out.
      int32_t X0 = penX_, Y0 = penY_;
      // DY is kept negative, so one error term serves both axes. From (0,0) to (3,1), Err starts
      // at 2 and the loop draws (0,0), (1,0) and (2,1).
      const int32_t DX = std::abs(X - X0), DY = -std::abs(Y - Y0), SX = X0 < X ? 1 : -1, SY = Y0 < Y ? 1 : -1;
      int32_t Err = DX + DY;
      while (X0 != X || Y0 != Y) {
        painter_.fillRect(X0 - (W - 1) / 2, Y0 - (W - 1) / 2, W, W, C);
        const int32_t E2 = 2 * Err;
        if (E2 >= DY) {
          Err += DY;
          X0 += SX;
        }
        if (E2 <= DX) {
          Err += DX;
          Y0 += SY;
        }
      }
    }
  }
  // The position moves even with a clear pen, so a chain of lines stays in step.
  penX_ = X;
  penY_ = Y;
}

void TCanvas::FillRect(const TRect& R) {
  if (Brush.Style == TBrushStyle::bsClear || R.Width() <= 0 || R.Height() <= 0) return;
  painter_.fillRect(R.Left, R.Top, R.Width(), R.Height(), ToQColor(Brush.Color));
}

void TCanvas::Rectangle(int32_t L, int32_t T, int32_t R, int32_t B) {
  FillRect({L, T, R, B});
  if (Pen.Style == TPenStyle::psClear) return;
  const int32_t W = std::max(1, Pen.Width);
  const QColor C = ToQColor(Pen.Color);
  painter_.fillRect(L, T, R - L, W, C);
  // R and B are exclusive, so the far edges start one pen width before them: with R = 10 and width
  // 1 the right edge is column 9.
  painter_.fillRect(L, B - W, R - L, W, C);
  painter_.fillRect(L, T, W, B - T, C);
  painter_.fillRect(R - W, T, W, B - T, C);
}

void TCanvas::RoundRect(int32_t L, int32_t T, int32_t R, int32_t B, int32_t W, int32_t H) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  const int32_t PW = std::max(1, Pen.Width);
  // Inset by half the pen, since a stroke spreads to both sides of its path: from 0 to 10 with
  // width 1 the path runs 0.5 to 9.5 and the ink stays within 0..10.
  const QRectF Box(L + PW / 2.0, T + PW / 2.0, R - L - PW, B - T - PW);
  QPainterPath Path;
  // W and H are the full axes of the corner ellipse; Qt takes radii.
  Path.addRoundedRect(Box, W / 2.0, H / 2.0);
  if (Brush.Style != TBrushStyle::bsClear) painter_.fillPath(Path, ToQColor(Brush.Color));
  if (Pen.Style != TPenStyle::psClear) {
    QPen P(ToQColor(Pen.Color));
    P.setWidth(PW);
    P.setJoinStyle(Qt::MiterJoin);
    painter_.strokePath(Path, P);
  }
  painter_.restore();
}

void TCanvas::ApplyFont() {
  painter_.setFont(Font.ToQFont());
  painter_.setPen(ToQColor(Font.Color));
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  ApplyFont();
  const QFontMetrics M(painter_.font());
  if (Brush.Style != TBrushStyle::bsClear)
    painter_.fillRect(X, Y, M.horizontalAdvance(ToQString(Text)), M.height(), ToQColor(Brush.Color));
  // Y is the top of the text, while Qt wants the baseline.
  painter_.drawText(X, Y + M.ascent(), ToQString(Text));
}

int32_t TCanvas::TextWidth(const std::string& Text) { return MeasureTextWidth(Text, Font); }

int32_t TCanvas::TextHeight(const std::string&) { return QFontMetrics(Font.ToQFont()).height(); }

int32_t TCanvas::DrawText(const std::string& Text, TRect& R, uint32_t Flags) {
  ApplyFont();
  int QtFlags = 0;
  QtFlags |= (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (Flags & DT_SINGLELINE) {
    // Vertical centring and bottom alignment count only for a single line; other text starts at
    // the top.
    QtFlags |= (Flags & DT_VCENTER) ? Qt::AlignVCenter : (Flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    QtFlags |= Qt::AlignTop;
  }
  if (Flags & DT_WORDBREAK) QtFlags |= Qt::TextWordWrap;
  if (!(Flags & DT_NOPREFIX)) QtFlags |= Qt::TextShowMnemonic;
  const QRect Box(R.Left, R.Top, std::max(0, R.Width()), std::max(0, R.Height()));
  const QFontMetrics M(painter_.font());
  // Measured in a very tall box so that the height of R does not limit the result. Only the size
  // is used, not the position.
  const QRect Needed = M.boundingRect(QRect(R.Left, R.Top, std::max(1, R.Width()), 100000), QtFlags, ToQString(Text));
  if (Flags & DT_CALCRECT) {
    R.Right = R.Left + Needed.width();
    // Empty text still measures one line high, so a box sized from it does not collapse.
    R.Bottom = R.Top + std::max(Needed.height(), Text.empty() ? M.height() : 0);
    return R.Height();
  }
  painter_.drawText(Box, QtFlags, ToQString(Text));
  return Needed.height();
}

void TCanvas::StretchDraw(const TRect& R, const QImage& Picture) {
  if (Picture.isNull() || R.Width() <= 0 || R.Height() <= 0) return;
  painter_.drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), Picture);
}

void TCanvas::Draw(int32_t X, int32_t Y, const QImage& Picture) {
  if (!Picture.isNull()) painter_.drawImage(X, Y, Picture);
}

bool TPicture::LoadFromFile(const std::string& FileName) {
  const QImage I = ReadPictureFile(FileName);
  // A failed load leaves the earlier picture in place.
  if (I.isNull()) return false;
  Graphic = I.convertToFormat(QImage::Format_ARGB32);
  return true;
}

}  // namespace platform::ui
