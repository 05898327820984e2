/*
 * Converts a needle's source value by one shared formula, then holds the result within the oil or
 * coolant range.
 */
#include "gauges/shared/engine_temperature.h"

namespace engine_temperature {
namespace {

// The subtraction comes before the multiplication.
FLOAT64 Converted(const ElementHeader* needle) {
  // A source of 659 gives 180 x 0.5556 = 100.008.
  return (needle->source.value - kSourceOffset) * kSourceFactor;
}

}  // namespace

FLOAT64 GAUGE_CALL OilTemperatureValue(const ElementHeader* needle) {
  return HoldWithin(Converted(needle), kMinimum, kOilMaximum);
}

// A source of 699 converts to 122.232 and returns 110.
FLOAT64 GAUGE_CALL CoolantTemperatureValue(const ElementHeader* needle) {
  return HoldWithin(Converted(needle), kMinimum, kCoolantMaximum);
}

}  // namespace engine_temperature
