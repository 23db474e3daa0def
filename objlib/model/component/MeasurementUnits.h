// The units the document component takes and returns lengths in. PDF lengths are points; pixels
// are screen pixels at the one screen resolution.
#pragma once

#include <cstdint>

namespace objlib {

enum TvnMeasurementUnit : uint8_t { muPixels = 0, muPoints = 1, muInches = 2, muMM = 3, muTwips = 4 };

// Value in Unit from points and back; a unit outside muPixels..muTwips leaves the value unchanged.
// A millimetre is 2.83464 points exactly, the factor files written by earlier versions rely on.
double PointsToUnit(uint8_t Unit, double Value);
double UnitToPoints(uint8_t Unit, double Value);

}  // namespace objlib
