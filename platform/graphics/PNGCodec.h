// libpng for the whole tree: a PNG from memory into 32-bit rows, and a bitmap into a PNG.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"

namespace platform {

enum class TPNGResult : uint8_t { Ok, Damaged, OutOfMemory };

// What a PNG holds besides its pixels.
struct TPNGInfo {
  bool Alpha = false;  // an alpha channel or a transparent colour
  float DpiX = 0;      // from a pHYs chunk in pixels per metre; 0 when it has none
  float DpiY = 0;
};

// The PNG in Data into Bitmap as 32-bit rows of B, G, R and alpha (255 for an image without alpha,
// the layout cairo draws from); Damaged for broken data and for an image of more than MaxPixels
// pixels.
TPNGResult ReadPNG(const std::string& Data, int64_t MaxPixels, TBitmap& Bitmap, TPNGInfo& Info);

// Bitmap as a PNG appended to Out: 32-bit bitmaps with alpha, others as 24-bit RGB; the resolution
// in a pHYs chunk.
TPNGResult WritePNG(TBitmap Bitmap, float DpiX, float DpiY, std::string& Out);

}  // namespace platform
