// What every entry of the stand-in checks first: GDI+ answers GdiplusNotInitialized until started.
#pragma once

#include "platform/gdiplus/GdiPlus.h"

namespace platform::gdiplus {

// True between a GdiplusStartup and its GdiplusShutdown (in any thread of the process).
bool GdiplusStarted();
// Frees what callers may leave behind (matrices); run by the last GdiplusShutdown.
void ReclaimDrawingObjects();
// The image's active frame, decoded; nullptr for no image or no frame.
GpImage::TFrame* ActiveFrame(GpImage* Image);
// The answer of an entry this stand-in does not build.
inline GpStatus Unbuilt() { return GdiplusStarted() ? NotImplemented : GdiplusNotInitialized; }

}  // namespace platform::gdiplus
