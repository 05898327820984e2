// HVRMapswitch1: the two-position map switch. A click flips it between OFF
// and ON and sends the map event; the lever icon shows the position. The
// position is the module's own state, reset to OFF at the first draw after
// the module is loaded.
#pragma once

#include "gauges/shared/gauge_records_common.h"

namespace HVRMapswitch1 {

inline constexpr char kGaugeName[] = "HVRMapswitch1";

inline constexpr uint32_t kFaceBitmap = 0x1300;   // 80 x 135, 24-bit plate
inline constexpr uint32_t kLeverBitmap = 0x1200;  // frame 0: lever down (OFF)
inline constexpr uint32_t kLeverFrameCount = 2;   // frame 1, 0x1201: lever up (ON)
inline constexpr uint32_t kLeverSwitchMode = 3;

// Nearly the whole 80 x 135 face answers to the host's 0x20000000 action.
inline constexpr PixelBox kClickBox = {.left = 3, .top = 2, .width = 73, .height = 129};
inline constexpr int32_t kClickCursor = 1;
inline constexpr uint32_t kClickMouseFlags = 0x20000000;

// Sent once per click, whichever way the switch moved.
inline constexpr HostEventId kMapEvent = 0x10173;  // 65907

enum SwitchPosition : int32_t { kOff = 0, kOn = 1 };

// The switch position, shared by every instance; 0 or 1, nothing else.
extern int32_t MapSwitchState;

// Refreshed at every PreUpdate; nothing in the gauge reads them.
inline ModuleVariable module_variables[] = {Variable(904), Variable(0)};

// Flags 0 force OFF; any other flags toggle. Then sends kMapEvent; returns 0.
int32_t GAUGE_CALL MapSwitchClick(const PixelPoint* position, uint32_t mouse_flags);

// MapSwitchState as 0.0 or 1.0: frame 0 (OFF) or frame 1 (ON).
FLOAT64 GAUGE_CALL MapSwitchIconValue(const ElementHeader* icon);

// The first-draw step: the switch starts OFF, without an event.
void ResetMapSwitch(void);

// What a native harness (the bench, the tests) drives of a switch gauge, as
// a NeedleGaugeDescription is for a needle gauge; the module's records
// (gauge.cpp) take the same parts from it.
struct SwitchGaugeDescription {
  const char* gauge_name;            // = the module file name without ".gau"
  ModuleVariable* module_variables;  // refreshed at every PreUpdate
  uint32_t module_variable_count;
  void (*first_draw_step)(void);
  ValueCallbackFn icon_value;  // the lever icon's frame
  ClickHandlerFn click;        // the click area's handler
};

inline constexpr SwitchGaugeDescription kGauge = {
    .gauge_name = kGaugeName,
    .module_variables = module_variables,
    .module_variable_count = sizeof module_variables / sizeof module_variables[0],
    .first_draw_step = ResetMapSwitch,
    .icon_value = MapSwitchIconValue,
    .click = MapSwitchClick,
};

}  // namespace HVRMapswitch1
