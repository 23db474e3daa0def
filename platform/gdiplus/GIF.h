// GIF for the GDI+ stand-in: the first image of a GIF painted over its logical screen (by the
// platform's one GIF reader), and a one-image GIF89a written from a bitmap (its own colours when it
// has at most 256, else the 216-colour halftone cube GDI+ reduces to).
#pragma once

#include <string>

#include "platform/graphics/Graphics.h"

namespace platform::gdiplus {

// False for data that is no readable GIF (Out unchanged); EGraphicLimit for a screen or an image over
// the bitmap limit, raised before anything of that size is allocated.
bool DecodeGIFImage(const std::string& Data, TBitmap& Out);
// False for an empty bitmap or one wider or taller than GIF's 16-bit fields.
bool EncodeGIFImage(const TBitmap& In, std::string& Out);

}  // namespace platform::gdiplus
