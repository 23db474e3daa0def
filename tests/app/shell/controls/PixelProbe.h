// A pixel of a grabbed window picture as a platform colour.
#pragma once

#include <QImage>

#include "platform/ui/Canvas.h"

inline platform::ui::TColor Pixel(const QImage& I, int X, int Y) {
  const QRgb P = I.pixel(X, Y);
  return platform::ui::FromRGB(uint8_t(qRed(P)), uint8_t(qGreen(P)), uint8_t(qBlue(P)));
}
