// KD71_coolant1: engine 1 coolant temperature, held at 110 at the top.
#pragma once

#include "gauges/shared/engine_temperature.h"

namespace KD71_coolant1 {
inline constexpr engine_temperature::CoolantCalibration kCalibration =
    engine_temperature::CoolantCalibrationWithUpperMarks(
        {.x = 153, .y = 63}, {.x = 218, .y = 93}, {.x = 235, .y = 148}, {.x = 209, .y = 207});

inline constexpr NeedleGaugeDescription kGauge = engine_temperature::CoolantTemperatureGauge(
    "KD71_coolant1", "Engine 1 Coolant", 417, kCalibration);
}  // namespace KD71_coolant1
