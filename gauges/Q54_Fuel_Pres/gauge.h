// Q54_Fuel_Pres: fuel pressure on a 0..5 dial figured 0 to 2.5.
#pragma once

#include "gauges/shared/engine_pressure.h"

namespace Q54_Fuel_Pres {
// Describes the gauge as data: source 425 goes through FuelPressureValue, which scales by
// 0.0069444 and holds the result within 0..5, so 432 gives about 3 and 1000 (6.94) stops at 5, the
// mark figured 2.5. The pivot belongs to this needle bitmap; the oil needle's is x 49.
inline constexpr NeedleGaugeDescription kGauge = {
    .gauge_name = "Q54_Fuel_Pres",
    .tooltip = "Fuel Pressure",
    .face_bitmap = engine_pressure::kFuelFaceBitmap,
    .needle_bitmap = engine_pressure::kFuelNeedleBitmap,
    .needle_position = engine_pressure::kNeedlePosition,
    .needle_pivot = {.x = 50, .y = 9},
    .needle_source = 425,
    .value_callback = engine_pressure::FuelPressureValue,
    .calibration = engine_pressure::kFuelCalibration,
    .calibration_count =
        sizeof engine_pressure::kFuelCalibration / sizeof engine_pressure::kFuelCalibration[0],
    .module_variables = nullptr,
    .module_variable_count = 0,
};
}
