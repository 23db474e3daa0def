// The encoded pictures the image decoder hands the back ends (BMP, JPEG or PNG), read back into a
// bitmap by the back ends that draw bitmaps rather than encoded data.
#pragma once

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

enum class TImageDataKind { Other, BMP, JPEG, PNG };

// The kind of picture Data holds, by its first bytes; the stream is left at its start.
TImageDataKind ImageDataKind(platform::TStream& Data);

// BMP or JPEG data read into Bitmap in the pixel format they read as; raises the decoders'
// exceptions on data that does not read.
void ReadBMPOrJPEG(platform::TStream& Data, TImageDataKind Kind, platform::TBitmap& Bitmap);

// Data as a bitmap in the pixel format its kind gives: BMP and JPEG as they read, a PNG without
// transparency as 24 bits, one with it as 32-bit B, G, R and straight alpha when KeepAlpha, else
// nil. Nil for other data and data that does not read; the stream is left at its start.
std::unique_ptr<platform::TBitmap> DecodeImageData(platform::TStream& Data, bool KeepAlpha);

}  // namespace engine
