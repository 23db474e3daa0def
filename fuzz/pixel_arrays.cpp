// Images decoded into pixel arrays for the native renderer (decode mode 2), over an image
// dictionary and its stream data as the image decoder's target takes them: the dictionary's text,
// then "stream" and a line feed, then the data (1 0 R is the image itself, 2 0 R a second stream of
// the same data, for masks).
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxImagePixels = 1 << 18;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 22;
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
  decoder.DecodeMode = 2;
  decoder.LoadFromObject(image);
  if (!decoder.Failed && decoder.HasImage) decoder.PreparePixels();
  return 0;
}
