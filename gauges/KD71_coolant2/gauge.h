// KD71_coolant2: engine 2 coolant temperature, held at 110 at the top.
#pragma once

#include "gauges/shared/engine_temperature.h"

namespace KD71_coolant2 {
inline constexpr engine_temperature::CoolantCalibration kCalibration =
    engine_temperature::CoolantCalibrationWithUpperMarks(
        {.x = 152, .y = 65}, {.x = 218, .y = 94}, {.x = 237, .y = 150}, {.x = 210, .y = 207});

inline constexpr NeedleGaugeDescription kGauge = engine_temperature::CoolantTemperatureGauge(
    "KD71_coolant2", "Engine 2 Coolant", 456, kCalibration);
}  // namespace KD71_coolant2
