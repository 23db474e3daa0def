/*
 * Converts lengths between points and the component's other units; the two switches mirror each
 * other and must change together, or a length read and set again would change.
 */
#include "objlib/model/component/MeasurementUnits.h"

#include "objlib/model/component/ComponentUtils.h"

namespace objlib {

namespace {
constexpr double kPointsPerMM = 2.83464;
// A twentieth of a point: 1440 twips make 72 points, one inch.
constexpr double kPointsPerTwip = 0.05;
}  // namespace

double PointsToUnit(uint8_t Unit, double Value) {
  switch (Unit) {
    case muPixels:
      return PointsToPixels(Value);
    case muInches:
      return Value / 72.0;
    case muMM:
      return Value / kPointsPerMM;
    case muTwips:
      return Value / kPointsPerTwip;
    default:
      return Value;
  }
}

double UnitToPoints(uint8_t Unit, double Value) {
  switch (Unit) {
    case muPixels:
      return PixelsToPoints(Value);
    case muInches:
      return Value * 72.0;
    case muMM:
      return Value * kPointsPerMM;
    case muTwips:
      return Value * kPointsPerTwip;
    default:
      return Value;
  }
}

}  // namespace objlib
