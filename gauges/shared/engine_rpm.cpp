/*
 * Offsets and clamps the needle's source for both engines; the front callback also sends events
 * from the refreshed records.
 */
#include "gauges/shared/engine_rpm.h"

namespace engine_rpm {

FLOAT64 GAUGE_CALL FrontEngineRpmValue(const ElementHeader* needle) {
  const FLOAT64 shown = needle->source.value + kOffset;
  const FLOAT64 condition = module_variables[kListedCondition73].value;
  // The 390 record is compared without kOffset, so 1000 here corresponds to 2000 on the dial. With
  // 73 from 10 to 30 inclusive, neither event is sent.
  if (condition < 10.0 && module_variables[kListedRpm390].value > 1000.0) {
    HostTriggerEvent(kEvent73Below10);
  }
  if (condition > 30.0) HostTriggerEvent(kEvent73Above30);
  return HoldWithin(shown, kMinimum, kMaximum);
}

FLOAT64 GAUGE_CALL RearEngineRpmValue(const ElementHeader* needle) {
  return HoldWithin(needle->source.value + kOffset, kMinimum, kMaximum);
}

}  // namespace engine_rpm
