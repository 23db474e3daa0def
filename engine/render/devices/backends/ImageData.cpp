#include "engine/render/devices/backends/ImageData.h"

#include <string>

#include "engine/codecs/JPEG.h"
#include "platform/graphics/PNGCodec.h"

namespace engine {

TImageDataKind ImageDataKind(platform::TStream& Data) {
  uint8_t sig[2] = {0, 0};
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t n = Data.Read(sig, 2);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (n < 2) return TImageDataKind::Other;
  if (sig[0] == 'B' && sig[1] == 'M') return TImageDataKind::BMP;
  if (sig[0] == 0xFF && sig[1] == 0xD8) return TImageDataKind::JPEG;
  if (sig[0] == 0x89 && sig[1] == 'P') return TImageDataKind::PNG;
  return TImageDataKind::Other;
}

void ReadBMPOrJPEG(platform::TStream& Data, TImageDataKind Kind, platform::TBitmap& Bitmap) {
  if (Kind == TImageDataKind::BMP) {
    Bitmap.LoadFromStream(Data);
  } else {
    TPDFJPEGImage jpeg;
    jpeg.LoadFromStream(Data);
    jpeg.AssignTo(Bitmap);
  }
}

std::unique_ptr<platform::TBitmap> DecodeImageData(platform::TStream& Data, bool KeepAlpha) {
  const TImageDataKind kind = ImageDataKind(Data);
  if (kind == TImageDataKind::Other) return nullptr;
  auto bitmap = std::make_unique<platform::TBitmap>();
  try {
    if (kind != TImageDataKind::PNG) {
      ReadBMPOrJPEG(Data, kind, *bitmap);
    } else {
      std::string bytes(size_t(Data.Size()), '\0');
      Data.ReadBuffer(bytes.data(), int32_t(bytes.size()));
      platform::TPNGInfo info;
      if (platform::ReadPNG(bytes, platform::GraphicLimits().MaxPixels, *bitmap, info) != platform::TPNGResult::Ok ||
          (info.Alpha && !KeepAlpha))
        bitmap.reset();
      else if (!info.Alpha)
        bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
    }
  } catch (const platform::EInvalidGraphic&) {
    bitmap.reset();
  }
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  return bitmap;
}

}  // namespace engine
