// Images decoded into pixel arrays for the native renderer (decode mode 2), over an image
// dictionary and its stream data as the image decoder's target takes them.
#include <cstdint>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"
#include "fuzz/ImageInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 22;
  TFuzzImage input(data, size);
  if (input.image == nullptr) return 0;
  engine::TPDFStream* image = input.image;
  engine::TPDFImageDecoder decoder;
  decoder.DecodeMode = 2;
  decoder.LoadFromObject(image);
  if (!decoder.Failed && decoder.HasImage) decoder.PreparePixels();
  return 0;
}
