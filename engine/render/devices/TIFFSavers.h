// The savers that write a rendered page's bitmap as a TIFF or a Group 4 TIFF through the GDI+
// encoders of the output device.
#pragma once

#include "engine/render/devices/state/RenderSettings.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

// Write Bitmap to Stream as a TIFF (LZW colour) or as a 1-bit CCITT Group 4 TIFF through the GDI+
// encoders of an output device begun on the bitmap's canvas (or, where the canvas cannot carry GDI+
// drawing, through GDI+ started for coding only). DPI above 0 becomes the resolution. False, with
// nothing written, when GDI+ or its TIFF encoder is missing or the encoding fails. The G4 saver first
// blackens, in a 24-bit bitmap, every pixel darker than Settings.MonoThreshold.
bool SaveBitmapAsTIFF(platform::TBitmap& Bitmap, platform::TStream& Stream, const TGDIPlusSettings& Settings,
                      double DPI);
bool SaveBitmapAsG4TIFF(platform::TBitmap& Bitmap, platform::TStream& Stream, const TGDIPlusSettings& Settings,
                        double DPI);

}  // namespace engine
