// The GIF reader: parse, then paint every frame.
#include "engine/codecs/GIF.h"

#include <cstdint>

#include "engine/core/EngineLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 22;
  engine::EngineLimits().MaxDecodedStreamSize = 64 << 20;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  // Writing moves the stream's position past the data; going back to 0 puts the first byte next.
  // Empty input skips the write and loads an empty stream.
  m.SetPosition(0);
  engine::TPDFGIFDecoder d;
  d.LoadFromStream(m);
  platform::TBitmap b;
  d.DrawToBitmap(b);
  return 0;
}
