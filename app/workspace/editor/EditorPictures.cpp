#include "app/workspace/editor/EditorPictures.h"

#include <QImage>
#include <algorithm>

#include "app/shell/core/Utils.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

QImage LoadPicture(const std::string& Source) {
  QImage Picture(QString::fromStdString(Source));
  if (Picture.isNull()) throw platform::Exception("Can not read the picture \"" + Source + "\".");
  return Picture;
}

void SavePicture(const QImage& Picture, const std::string& Target) {
  if (!Picture.save(QString::fromStdString(Target), "PNG"))
    throw platform::Exception("Can not write the picture \"" + Target + "\".");
}

}  // namespace

void ImportPicture(const std::string& Source, const std::string& Target) {
  SavePicture(LoadPicture(Source).convertToFormat(QImage::Format_RGB888), Target);
}

bool ExtractMarkPicture(const std::string& Source, const std::string& Target, int Threshold, int Percent) {
  const QImage Full = LoadPicture(Source).convertToFormat(QImage::Format_RGB888);
  // The content is found on a fifth of the picture, in grey.
  const int W = std::max(1, Full.width() / 5), H = std::max(1, Full.height() / 5);
  const QImage Small =
      Full.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
  const int MX = W / 20, MY = H / 20;
  int Left = W, Top = H, Right = 0, Bottom = 0;
  for (int Y = MY; Y < H - MY; ++Y) {
    const uint8_t* Row = Small.constScanLine(Y);
    for (int X = MX; X < W - MX; ++X)
      if (Row[X] <= Threshold) {
        Left = std::min(Left, X);
        Top = std::min(Top, Y);
        Right = std::max(Right, X + 1);
        Bottom = std::max(Bottom, Y + 1);
      }
  }
  if (Right == 0 || Bottom == 0) return false;
  Left = std::max(0, Left - MX);
  Top = std::max(0, Top - MY);
  Right = std::min(W, Right + 2 * MX);
  Bottom = std::min(H, Bottom + 2 * MY);
  const double F = 0.87;
  const QImage Reduced =
      Full.scaled(std::max(1, RoundHalfUp(Full.width() * F)), std::max(1, RoundHalfUp(Full.height() * F)),
                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QRgb Ground = Reduced.pixel(0, 0);
  const int X1 = RoundHalfUp(5 * Left * F), Y1 = RoundHalfUp(5 * Top * F);
  const int X2 = std::max(0, RoundHalfUp(5 * Right * F) - 1), Y2 = std::max(0, RoundHalfUp(5 * Bottom * F) - 1);
  if (X2 == 0 || Y2 == 0) return false;
  const QImage Cropped = Reduced.copy(X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1);
  // The canvas grows to five times the box, the picture centred on the ground colour.
  const int CW = std::max(Cropped.width(), 5 * (Right - Left)), CH = std::max(Cropped.height(), 5 * (Bottom - Top));
  QImage Out(CW, CH, QImage::Format_ARGB32);
  Out.fill(Ground);
  for (int Y = 0; Y < Cropped.height(); ++Y)
    for (int X = 0; X < Cropped.width(); ++X)
      Out.setPixel((CW - Cropped.width()) / 2 + X, (CH - Cropped.height()) / 2 + Y, Cropped.pixel(X, Y) | 0xFF000000);
  auto Low = [&](int C) { return std::max(0, C - C * Percent / 100); };
  auto High = [&](int C) { return std::min(255, C + C * Percent / 100); };
  const QRgb Corner = Out.pixel(0, 0);
  const int LR = Low(qRed(Ground)), LG = Low(qGreen(Ground)), LB = Low(qBlue(Ground));
  const int HR = High(qRed(Corner)), HG = High(qGreen(Corner)), HB = High(qBlue(Corner));
  for (int Y = 0; Y < CH; ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Out.scanLine(Y));
    for (int X = 0; X < CW; ++X) {
      const QRgb P = Row[X];
      if (qRed(P) >= LR && qRed(P) <= HR && qGreen(P) >= LG && qGreen(P) <= HG && qBlue(P) >= LB && qBlue(P) <= HB)
        Row[X] = qRgba(255, 255, 255, 0);
    }
  }
  SavePicture(Out, Target);
  return true;
}

}  // namespace app
