// The airspeed indicator, Q54_asi_kph1: airspeed in km/h on a dial
// calibrated from 100 to 700; the needle's value is held within 80..800.
#pragma once

#include "gauges/shared/needle_gauge.h"

namespace Q54_asi_kph1 {

// The stored factor, not 1.852.
inline constexpr FLOAT64 kKphFactor = 1.85;
inline constexpr FLOAT64 kMinimum = 80.0;
inline constexpr FLOAT64 kMaximum = 800.0;

inline constexpr uint32_t kFaceBitmap = 0x1700;    // 497 x 502, 24-bit
inline constexpr uint32_t kNeedleBitmap = 0x1300;  // 320 x 40, 8-bit

// Clockwise from the lower left over the top to the lower right, some 326
// degrees; steps of 50 first, then 100.
inline constexpr NonlinearityPoint kCalibration[] = {
    {.x = 189, .y = 420, .value = 100.0, .angle = 0.0},
    {.x = 96, .y = 339, .value = 150.0, .angle = 0.0},
    {.x = 70, .y = 219, .value = 200.0, .angle = 0.0},
    {.x = 108, .y = 140, .value = 300.0, .angle = 0.0},
    {.x = 170, .y = 85, .value = 400.0, .angle = 0.0},
    {.x = 319, .y = 83, .value = 500.0, .angle = 0.0},
    {.x = 423, .y = 283, .value = 600.0, .angle = 0.0},
    {.x = 295, .y = 421, .value = 700.0, .angle = 0.0},
};

// The needle's source times 1.85, held within 80..800 (wider than the
// table: values from 80 to 100 and from 700 to 800 reach the host as they
// are).
FLOAT64 GAUGE_CALL AirspeedValue(const ElementHeader* needle);

inline constexpr NeedleGaugeDescription kGauge = {
    .gauge_name = "Q54_asi_kph1",
    .tooltip = "Air Speed Indicator (KPH)",
    .face_bitmap = kFaceBitmap,
    .needle_bitmap = kNeedleBitmap,
    .needle_position = {.x = 250, .y = 250},
    .needle_pivot = {.x = 124, .y = 20},
    .needle_source = 61,
    .value_callback = AirspeedValue,
    .calibration = kCalibration,
    .calibration_count = sizeof kCalibration / sizeof kCalibration[0],
    .module_variables = nullptr,
    .module_variable_count = 0,
};

}  // namespace Q54_asi_kph1
