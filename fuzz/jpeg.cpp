// The JPEG image: header, then a full decode, then an inverted one; and what the codec says a decode
// of the file holds.
#include "engine/codecs/JPEG.h"

#include <cstdint>

#include "engine/core/EngineLimits.h"
#include "platform/graphics/JPEGCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A megapixel of CMYK goes through the colour manager pixel by pixel, twice: larger images only
  // slow the run down.
  engine::EngineLimits().MaxImagePixels = 1 << 20;
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  m.SetPosition(0);
  engine::TPDFJPEGImage j;
  j.LoadFromStream(m);
  j.GetBitmap();
  j.DecodeInverted();
  platform::TJPEGDecompressor d;
  if (d.ReadHeader(data, size)) d.CoefficientBytes();
  return 0;
}
