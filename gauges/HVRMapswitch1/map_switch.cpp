#include "gauges/HVRMapswitch1/gauge.h"

namespace HVRMapswitch1 {

int32_t MapSwitchState = kOff;

int32_t GAUGE_CALL MapSwitchClick(const PixelPoint* /*position*/, uint32_t mouse_flags) {
  if (mouse_flags == 0 || MapSwitchState == kOn) {
    MapSwitchState = kOff;
  } else {
    MapSwitchState = kOn;
  }
  // The ON and OFF actions are the same event; exactly one of them runs.
  if (MapSwitchState > kOff) HostTriggerEvent(kMapEvent);   // ON action
  if (MapSwitchState <= kOff) HostTriggerEvent(kMapEvent);  // OFF action
  return 0;
}

FLOAT64 GAUGE_CALL MapSwitchIconValue(const ElementHeader* /*icon*/) {
  return static_cast<FLOAT64>(MapSwitchState);
}

void ResetMapSwitch(void) { MapSwitchState = kOff; }

}  // namespace HVRMapswitch1
