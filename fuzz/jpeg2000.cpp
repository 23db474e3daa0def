// The JPEG 2000 bitmap over OpenJPEG.
#include <cstdint>

#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/core/EngineLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  m.SetPosition(0);
  engine::TJpeg2000Bitmap b;
  try {
    b.LoadFromStream(m);
  } catch (const engine::EJpeg2000Error&) {
  }
  return 0;
}
