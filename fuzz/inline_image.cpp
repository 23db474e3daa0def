// The inline-image parser over arbitrary content after BI, then the decoder over what it found.
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 22;
  const std::string content(reinterpret_cast<const char*>(data), size);
  engine::TPDFStructure arena;
  engine::TPDFDictionary* spaces = arena.NewDictionary();
  // Both spaces are malformed: CS0 claims a top index of 300, past the 255 the PDF format allows,
  // over a table of six bytes, which is two RGB colours; CS1's profile is a bare dictionary, not a
  // stream.
  spaces->SetValue("CS0", arena.ParseObject("[ /Indexed /DeviceRGB 300 <000000FFFFFF> ]"));
  spaces->SetValue("CS1", arena.ParseObject("[ /ICCBased << /N 3 >> ]"));
  engine::TPDFDictionary* resources = arena.NewDictionary();
  resources->SetValue("ColorSpace", spaces);
  int32_t position = 0;
  engine::TPDFInlineImage image;
  if (!engine::ParseInlineImage(content, position, image, resources, nullptr)) return 0;
  engine::TPDFImageDecoder decoder;
  // The arena is declared before the decoder, so it is destroyed after it.
  decoder.LoadInlineImage(image, &arena);
  std::string bytes;
  decoder.GetData(bytes);
  return 0;
}
