// The image decoder over an image dictionary and its stream data: the input is the dictionary's
// text, then "stream" and a line feed, then the data. References name the dictionary's own objects
// (1 0 R is the image itself, 2 0 R a second stream made of the same data).
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 22;
  engine::EngineLimits().MaxImageBytes = 1 << 20;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("stream\n");
  const std::string dictText = input.substr(0, split);
  const std::string streamData = split == std::string::npos ? std::string() : input.substr(split + 7);
  engine::TPDFStructure arena;
  engine::TPDFObject* objects[3] = {nullptr, nullptr, nullptr};
  arena.OnResolve = [&objects](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
    return Ref->RefNumber >= 1 && Ref->RefNumber <= 2 ? objects[Ref->RefNumber] : nullptr;
  };
  engine::TPDFObject* dict = arena.ParseObject(dictText);
  if (!dict->IsDictionary()) return 0;
  engine::TPDFStream* image = arena.NewStreamWith(streamData, static_cast<engine::TPDFDictionary*>(dict));
  objects[1] = image;
  engine::TPDFObject* second = arena.ParseObject(dictText);
  if (second->IsDictionary())
    objects[2] = arena.NewStreamWith(streamData, static_cast<engine::TPDFDictionary*>(second));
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
