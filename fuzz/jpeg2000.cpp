// The JPEG 2000 bitmap over OpenJPEG, decoded whole or with resolution levels skipped (as a drawn
// image asks) under a byte budget that an image of the pixel limit decoded whole passes.
#include <cstdint>

#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/core/EngineLimits.h"
#include "platform/graphics/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  // Packets at the engine's limit cost the codec seconds under the sanitizers; a sixteenth of it
  // keeps each input well inside the fuzzer's time-out.
  engine::EngineLimits().MaxImagePackets = 1 << 20;
  platform::GraphicLimits().MaxBytes = 1 << 22;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  m.SetPosition(0);
  engine::TJpeg2000Bitmap b;
  b.ReduceLevels = int32_t(size % 4);
  try {
    b.LoadFromStream(m);
  } catch (const platform::EInvalidGraphic&) {
  }
  return 0;
}
