#include "app/workspace/Thumbnail.h"

#include <cstring>

#include "app/shell/core/Utils.h"
#include "app/shell/ui/Resources.h"
#include "platform/ui/Canvas.h"

namespace app {

namespace ui = platform::ui;

TKQThumbnail::TKQThumbnail(int32_t Page, TBMPMemoryStream* Picture, TPDFMemoryStream* PDF)
    : PictureStream(Picture), PDFStream(PDF) {
  SetPageNumber(Page);
}

TKQThumbnail::~TKQThumbnail() {
  TKQMemoryStream::Release(PictureStream);
  TKQMemoryStream::Release(PDFStream);
}

std::unique_ptr<TKQThumbnail> TKQThumbnail::Clone(int32_t Page) const {
  if (PictureStream) PictureStream->AddRef();
  if (PDFStream) PDFStream->AddRef();
  auto Copy = std::make_unique<TKQThumbnail>(Page, PictureStream, PDFStream);
  Copy->AnnotationCount = AnnotationCount;
  return Copy;
}

void TKQThumbnail::ReplacePage(TPDFMemoryStream* PDF, TBMPMemoryStream* Picture) {
  TKQMemoryStream::Release(PictureStream);
  TKQMemoryStream::Release(PDFStream);
  PictureStream = Picture;
  PDFStream = PDF;
}

void TKQThumbnail::SetPageNumber(int32_t Value) {
  PageNumber = Value;
  NumberText = std::to_string(Value);
}

bool TKQThumbnail::SetSelected(bool Value) {
  if (Value != Selected) {
    Selected = Value;
    if (Value)
      DrawFlags |= 4;
    else
      DrawFlags &= uint8_t(~4);
  }
  return Selected;
}

namespace {
// The arrow pictures, reduced to 64 x 64 once: the shared ones, or read here before they are loaded.
const QImage& MarkerPicture(bool Left) {
  const platform::ui::TPicture& Shared = Left ? ArrowLeftPicture : ArrowRightPicture;
  if (!Shared.Empty()) return Shared.Graphic;
  static const QImage Pictures[2] = {QImage(QString::fromStdString(ImagesFolder + "QMD_Right128.png"))
                                         .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                     QImage(QString::fromStdString(ImagesFolder + "QMD_Left128.png"))
                                         .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
  return Pictures[Left ? 1 : 0];
}

uint32_t ReadLE32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24; }
}  // namespace

QImage TKQThumbnail::Picture() const {
  if (!PictureStream || PictureStream->Size() < 54) return QImage();
  const uint8_t* Data = PictureStream->Memory();
  if (Data[0] != 'B' || Data[1] != 'M') return QImage();
  const uint32_t Offset = ReadLE32(Data + 10);
  const int32_t Width = int32_t(ReadLE32(Data + 18));
  const int32_t Height = int32_t(ReadLE32(Data + 22));
  const uint16_t Bits = uint16_t(Data[28] | Data[29] << 8);
  if (Bits != 24 || Width <= 0 || Width > 4096 || Height == 0 || Height > 4096 || Height < -4096) return QImage();
  const int32_t Rows = Height < 0 ? -Height : Height;
  const int64_t Stride = (int64_t(Width) * 3 + 3) / 4 * 4;
  if (int64_t(Offset) + Stride * Rows > PictureStream->Size()) return QImage();
  // In the window's own pixel format: drawn, it is copied as it stands, where three bytes a pixel
  // would be converted span by span on every paint (on Qt's pool threads).
  QImage Image(Width, Rows, QImage::Format_RGB32);
  for (int32_t y = 0; y < Rows; ++y) {
    // BMP rows run bottom-up unless the height is negative.
    const uint8_t* S = Data + Offset + Stride * (Height > 0 ? Rows - 1 - y : y);
    auto* D = reinterpret_cast<QRgb*>(Image.scanLine(y));
    for (int32_t x = 0; x < Width; ++x, S += 3) D[x] = qRgb(S[2], S[1], S[0]);
  }
  return Image;
}

void TKQThumbnail::Paint(QPainter& Painter, int32_t X, uint32_t Background) const {
  Painter.fillRect(X, 0, kCellWidth, kSize, ui::ToQColor(Background));
  const QImage Image = Picture();
  if (!Image.isNull()) Painter.drawImage(X + 2, 2, Image);
  if (!NumberText.empty()) {
    ui::TFont Font;
    Painter.setFont(Font.ToQFont());
    const QFontMetrics Metrics(Painter.font());
    const QString Text = ui::ToQString(NumberText);
    const int32_t W = Metrics.horizontalAdvance(Text), H = Metrics.height();
    // White behind the number, 8 pixels inside the cell's bottom right.
    const QRect Box(X + kSize - 8 - W, kSize - 8 - H, W, H);
    Painter.fillRect(Box, Qt::white);
    Painter.setPen(Qt::black);
    Painter.drawText(Box, Qt::AlignCenter, Text);
  }
  if (DrawFlags & 3) {
    // The insertion marker: the arrow picture on the side the pages go (2 from the left edge, or
    // its right edge at 162).
    const bool Left = DrawFlags & 1;
    const QImage& Arrow = MarkerPicture(Left);
    Painter.drawImage(QRect(Left ? X + 2 : X + 162 - Arrow.width(), 10, Arrow.width(), Arrow.height()), Arrow);
  }
  if (DrawFlags & 4) {
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor(255, 0, 0));
    Painter.drawRect(X, 0, kSize, 2);
    Painter.drawRect(X, kSize - 2, kSize, 2);
    Painter.drawRect(X, 0, 2, kSize);
    Painter.drawRect(X + kSize - 2, 0, 2, kSize);
    Painter.setBrush(Qt::NoBrush);
  }
}

}  // namespace app
