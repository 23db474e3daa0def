// The list the renderer fills with the images it meets on a page, one record per image drawn, when
// it collects images instead of drawing them. Nothing looks items up: the list only grows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/objects/Matrix.h"

namespace engine {

class TPDFIndRef;

struct TPDFImageListItem {
  uint8_t Kind = 2;  // 1 JPEG bytes, 3 TIFF bytes, 2 anything else (PNG or BMP bytes)
  int32_t Width = 0, Height = 0;
  int32_t BitsPerPixel = -1;  // -1 when the renderer gives none
  int32_t ColorModel = -1;    // 1 grey, 2 RGB, 3 CMYK; -1 when the renderer gives none
  std::string Data;
  // On the page: the images of the unit square's top-left, top-right, bottom-left and bottom-right.
  std::array<TPDFPoint, 4> Corners{};
  TPDFIndRef* Reference = nullptr;  // the image XObject's, nil for inline images (not owned)
  int32_t Tag = 0;
  int32_t Slot = -1;
};

class TPDFImageList {
 public:
  // Appends a copy of Item with Slot -1.
  void Add(const TPDFImageListItem& Item);
  std::vector<TPDFImageListItem> Items;
};

}  // namespace engine
