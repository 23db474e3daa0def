// The colour management the GDI+ stand-in does for images that carry an ICC profile (what GDI+'s
// ICM does on Windows), over lcms2 (opened on first use): pixels described by the profile become sRGB.
#pragma once

#include <string>

#include "platform/graphics/Graphics.h"

namespace platform::gdiplus {

// Converts the 24-bit bitmap, whose colours the profile describes, to sRGB in place. A grey
// profile reads the first byte of each pixel. False, leaving the bitmap unchanged, when the profile
// cannot be read (or lcms2 cannot be loaded), describes neither grey nor RGB, or the bitmap is not 24-bit.
bool ApplyColorProfile(const std::string& Profile, TBitmap& Bitmap);

}  // namespace platform::gdiplus
