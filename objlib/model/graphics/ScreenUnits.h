// Screen pixels and points at platform::ScreenPixelsPerInch: what the model measures on the screen
// (captions, watermark texts, the component's pixel rectangles) is placed on the page in points.
#pragma once

namespace objlib {

double PointsToPixels(double Value);
double PixelsToPoints(double Value);

}  // namespace objlib
