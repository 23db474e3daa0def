#include "objlib/model/graphics/ScreenUnits.h"

#include "platform/graphics/Graphics.h"

namespace objlib {

double PointsToPixels(double Value) { return Value * platform::ScreenPixelsPerInch / 72.0; }

// Multiplied first, as PointsToPixels, so that a length taken to pixels and back is itself again.
double PixelsToPoints(double Value) { return Value * 72.0 / platform::ScreenPixelsPerInch; }

}  // namespace objlib
