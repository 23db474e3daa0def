// The size of an image file read from its header alone, so that an image over the limits is refused
// before anything decodes it: bitmap and PNG headers, a JPEG's frame header, a TIFF's first page.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

namespace app {

struct TImageHeader {
  int32_t Width = 0, Height = 0;
  int32_t DpiX = 0, DpiY = 0;  // TIFF only: its own resolution, 0 when it has none
};

// Reads the header of an image of Kind (DetectImageFormat's) from the stream's start; false for a
// kind it does not know or a header that is no image. The stream's position is left at its start.
bool ReadImageHeader(platform::TStream& Stream, int32_t Kind, TImageHeader& Header);

}  // namespace app
