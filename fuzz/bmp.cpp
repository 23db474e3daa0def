// The platform bitmap's BMP reader.
#include <cstdint>

#include "platform/graphics/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set before loading: 262144 pixels, for example 512 by 512.
  platform::GraphicLimits().MaxPixels = 1 << 18;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  // Writing leaves the position at the end; reading starts from 0.
  m.SetPosition(0);
  platform::TBitmap b;
  try {
    b.LoadFromStream(m);
  } catch (const platform::EInvalidGraphic&) {
  }
  return 0;
}
