#include "app/workspace/pages/ShownPicture.h"

#include "platform/graphics/BitmapFile.h"

namespace app {

QImage DecodeShownPicture(TBMPMemoryStream& Stream) {
  platform::TBytesViewStream Bytes(Stream.Memory(), Stream.Size());
  try {
    platform::TBitmapFileReader Reader(Bytes);
    const platform::TRowLayout& Layout = Reader.Layout();
    if (Reader.Bits() != 24 || !Reader.Whole() || Layout.Width > 4096 || Layout.Height > 4096) return QImage();
    QImage Image(Layout.Width, Layout.Height, QImage::Format_RGB32);
    for (int32_t y = 0; y < Layout.Height; ++y) {
      const uint8_t* S = Reader.Row(y);
      auto* D = reinterpret_cast<QRgb*>(Image.scanLine(y));
      for (int32_t x = 0; x < Layout.Width; ++x, S += 3) D[x] = qRgb(S[2], S[1], S[0]);
    }
    return Image;
  } catch (const platform::EInvalidGraphic&) {
    return QImage();
  }
}

}  // namespace app
