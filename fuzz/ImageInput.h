// An image dictionary and its stream data as the image fuzz targets take them: the dictionary's
// text, then "stream" and a line feed, then the data. References name the dictionary's own objects
// (1 0 R is the image itself, 2 0 R a second stream made of the same data, for masks).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/objects/Structure.h"

struct TFuzzImage {
  engine::TPDFStructure arena;
  engine::TPDFObject* objects[3] = {nullptr, nullptr, nullptr};
  engine::TPDFStream* image = nullptr;  // null when the text is no dictionary

  TFuzzImage(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("stream\n");
    const std::string dictText = input.substr(0, split);
    const std::string streamData = split == std::string::npos ? std::string() : input.substr(split + 7);
    arena.OnResolve = [this](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
      return Ref->RefNumber >= 1 && Ref->RefNumber <= 2 ? objects[Ref->RefNumber] : nullptr;
    };
    engine::TPDFObject* dict = arena.ParseObject(dictText);
    if (!dict->IsDictionary()) return;
    image = arena.NewStreamWith(streamData, static_cast<engine::TPDFDictionary*>(dict));
    objects[1] = image;
    engine::TPDFObject* second = arena.ParseObject(dictText);
    if (second->IsDictionary())
      objects[2] = arena.NewStreamWith(streamData, static_cast<engine::TPDFDictionary*>(second));
  }
  TFuzzImage(const TFuzzImage&) = delete;  // the resolver points into this object
  TFuzzImage& operator=(const TFuzzImage&) = delete;
};
