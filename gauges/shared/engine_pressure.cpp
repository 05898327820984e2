/*
 * Scales the needle's source for the fuel and oil dials; the oil callback also picks its events
 * from the two refreshed oil records.
 */
#include "gauges/shared/engine_pressure.h"

namespace engine_pressure {
namespace {

// Read afresh at each evaluation; nothing writes the records in between.
bool OilConditionHolds() {
  // Both comparisons are strict: 73 at exactly 10, or 700 at exactly 2000, selects the failed
  // pair.
  return oil_module_variables[kOilListed73].value < 10.0 &&
         oil_module_variables[kOilListed700].value > 2000.0;
}

}  // namespace

FLOAT64 GAUGE_CALL FuelPressureValue(const ElementHeader* needle) {
  return HoldWithin(needle->source.value * kPressureFactor, kFuelMinimum, kFuelMaximum);
}

FLOAT64 GAUGE_CALL OilPressureValue(const ElementHeader* needle) {
  // A source of 14400 gives about 100, the middle of the 0..200 calibration.
  const FLOAT64 shown = needle->source.value * kPressureFactor;
  HostTriggerEvent(OilConditionHolds() ? kOilConditionMetFirstEvent
                                       : kOilConditionFailedFirstEvent);
  HostTriggerEvent(OilConditionHolds() ? kOilConditionMetSecondEvent
                                       : kOilConditionFailedSecondEvent);
  return shown;
}

}  // namespace engine_pressure
