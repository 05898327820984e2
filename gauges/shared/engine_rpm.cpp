#include "gauges/shared/engine_rpm.h"

namespace engine_rpm {
namespace {

// Upper bound first; comparisons are strict, so a bound itself and NaN pass.
FLOAT64 HoldOnDial(FLOAT64 x) {
  if (x > kMaximum) return kMaximum;
  if (x < kMinimum) return kMinimum;
  return x;
}

}  // namespace

FLOAT64 GAUGE_CALL FrontEngineRpmValue(const ElementHeader* needle) {
  const FLOAT64 shown = needle->source.value + kOffset;
  const FLOAT64 condition = module_variables[kListedCondition73].value;
  if (condition < 10.0 && module_variables[kListedRpm390].value > 1000.0) {
    HostTriggerEvent(kLowThrottleEvent);
  }
  if (condition > 30.0) HostTriggerEvent(kHighThrottleEvent);
  return HoldOnDial(shown);
}

FLOAT64 GAUGE_CALL RearEngineRpmValue(const ElementHeader* needle) {
  return HoldOnDial(needle->source.value + kOffset);
}

}  // namespace engine_rpm
