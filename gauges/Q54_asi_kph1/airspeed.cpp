/*
 * Scales the needle's source and clamps it: 100 gives 185, 30 gives 80.
 */
#include "gauges/Q54_asi_kph1/gauge.h"

namespace Q54_asi_kph1 {

FLOAT64 GAUGE_CALL AirspeedValue(const ElementHeader* needle) {
  return HoldWithin(needle->source.value * kKphFactor, kMinimum, kMaximum);
}

}  // namespace Q54_asi_kph1
