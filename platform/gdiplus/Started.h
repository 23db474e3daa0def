// What every entry of the stand-in checks first: GDI+ answers GdiplusNotInitialized until started.
#pragma once

#include "platform/gdiplus/GdiPlus.h"

namespace platform::gdiplus {

// True between a GdiplusStartup and its GdiplusShutdown (in any thread of the process).
bool GdiplusStarted();
// Frees what callers may leave behind (matrices); run by the last GdiplusShutdown.
void ReclaimDrawingObjects();
// The image's active frame, decoded, its pixels in its Bitmap; nullptr for no image or no frame.
GpImage::TFrame* ActiveFrame(GpImage* Image);
// The same, leaving rows that lie in the caller's memory where they are: for the entries that only
// ask the size of the pixels or draw them.
GpImage::TFrame* ActiveFrameAsGiven(GpImage* Image);
// The answer of an entry this stand-in does not build.
inline GpStatus Unbuilt() { return GdiplusStarted() ? NotImplemented : GdiplusNotInitialized; }

}  // namespace platform::gdiplus
