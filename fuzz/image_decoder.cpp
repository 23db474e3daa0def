// The image decoder over an image dictionary and its stream data (fuzz/ImageInput.h).
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"
#include "fuzz/ImageInput.h"
#include "platform/graphics/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 22;
  platform::GraphicLimits().MaxBytes = 1 << 20;
  TFuzzImage input(data, size);
  if (input.image == nullptr) return 0;
  engine::TPDFStream* image = input.image;
  engine::TPDFImageDecoder decoder;
  // Odd inputs are decoded to be drawn small, under a byte budget that images of the pixel limit
  // pass: the reduced roads, and image and mask meeting at the drawn size.
  if (size % 2 == 1) {
    decoder.DrawnWidth = double(1 + size % 97);
    decoder.DrawnHeight = double(1 + size % 89);
  }
  decoder.LoadFromObject(image);
  if (decoder.DrawnWidth > 0 && !decoder.Failed) decoder.BuildDrawData();
  std::string bytes;
  decoder.GetData(bytes);
  return 0;
}
