// Engine temperature gauges: oil temperature (Q54_oil_temp, Q54_oil_temp2),
// held within 0..130, and coolant temperature (KD71_coolant1,
// KD71_coolant2), held within 0..110. Both show (v - 479) x 0.5556.
#pragma once

#include "gauges/shared/needle_gauge.h"

namespace engine_temperature {

// The stored constants, not 491.67 and 5/9.
inline constexpr FLOAT64 kSourceOffset = 479.0;
inline constexpr FLOAT64 kSourceFactor = 0.5556;
inline constexpr FLOAT64 kMinimum = 0.0;

inline constexpr PixelPoint kNeedlePosition = {.x = 150, .y = 150};
inline constexpr uint32_t kNeedleBitmap = 0x1400;  // 125 x 21

// --- Oil temperature ------------------------------------------------------

inline constexpr uint32_t kOilFaceBitmap = 0x1600;  // 300 x 300, 8-bit
inline constexpr FLOAT64 kOilMaximum = 130.0;

// Each point on the face's figured mark of the same value. The needle stops
// at 130 and never reaches the last two.
inline constexpr NonlinearityPoint kOilCalibration[] = {
    {.x = 75, .y = 198, .value = 0.0, .angle = 0.0},
    {.x = 64, .y = 141, .value = 25.0, .angle = 0.0},
    {.x = 76, .y = 104, .value = 50.0, .angle = 0.0},
    {.x = 148, .y = 62, .value = 100.0, .angle = 0.0},
    {.x = 190, .y = 66, .value = 110.0, .angle = 0.0},
    {.x = 219, .y = 87, .value = 120.0, .angle = 0.0},
    {.x = 237, .y = 124, .value = 130.0, .angle = 0.0},
    {.x = 242, .y = 156, .value = 140.0, .angle = 0.0},
    {.x = 226, .y = 199, .value = 150.0, .angle = 0.0},
};

// (source - 479) x 0.5556, held within 0..130.
FLOAT64 GAUGE_CALL OilTemperatureValue(const ElementHeader* needle);

consteval NeedleGaugeDescription OilTemperatureGauge(const char* gauge_name, const char* tooltip,
                                                     VariableToken needle_source) {
  return {
      .gauge_name = gauge_name,
      .tooltip = tooltip,
      .face_bitmap = kOilFaceBitmap,
      .needle_bitmap = kNeedleBitmap,
      .needle_position = kNeedlePosition,
      .needle_pivot = {.x = 50, .y = 9},
      .needle_source = needle_source,
      .value_callback = OilTemperatureValue,
      .calibration = kOilCalibration,
      .calibration_count = sizeof kOilCalibration / sizeof kOilCalibration[0],
      .module_variables = nullptr,
      .module_variable_count = 0,
  };
}

// --- Coolant temperature --------------------------------------------------

inline constexpr uint32_t kCoolantFaceBitmap = 0x1700;  // 300 x 300, 24-bit
inline constexpr FLOAT64 kCoolantMaximum = 110.0;

// Refreshed at every PreUpdate; nothing in the gauge reads them.
inline ModuleVariable coolant_module_variables[] = {Variable(73), Variable(561), Variable(341)};

// The coolant dials' marks 0 to 70 sit at the same pixels in both modules;
// the marks 80, 100, 120 and 130 lie a pixel or two apart.
struct CoolantCalibration {
  NonlinearityPoint points[10];
};

consteval CoolantCalibration CoolantCalibrationWithUpperMarks(PixelPoint at80, PixelPoint at100,
                                                              PixelPoint at120, PixelPoint at130) {
  return {.points = {
              {.x = 101, .y = 211, .value = 0.0, .angle = 0.0},
              {.x = 75, .y = 185, .value = 20.0, .angle = 0.0},
              {.x = 65, .y = 150, .value = 40.0, .angle = 0.0},
              {.x = 70, .y = 120, .value = 50.0, .angle = 0.0},
              {.x = 83, .y = 96, .value = 60.0, .angle = 0.0},
              {.x = 110, .y = 75, .value = 70.0, .angle = 0.0},
              {.x = at80.x, .y = at80.y, .value = 80.0, .angle = 0.0},
              {.x = at100.x, .y = at100.y, .value = 100.0, .angle = 0.0},
              {.x = at120.x, .y = at120.y, .value = 120.0, .angle = 0.0},
              {.x = at130.x, .y = at130.y, .value = 130.0, .angle = 0.0},
          }};
}

// (source - 479) x 0.5556, held within 0..110.
FLOAT64 GAUGE_CALL CoolantTemperatureValue(const ElementHeader* needle);

consteval NeedleGaugeDescription CoolantTemperatureGauge(const char* gauge_name,
                                                         const char* tooltip,
                                                         VariableToken needle_source,
                                                         const CoolantCalibration& calibration) {
  return {
      .gauge_name = gauge_name,
      .tooltip = tooltip,
      .face_bitmap = kCoolantFaceBitmap,
      .needle_bitmap = kNeedleBitmap,
      .needle_position = kNeedlePosition,
      .needle_pivot = {.x = 50, .y = 10},
      .needle_source = needle_source,
      .value_callback = CoolantTemperatureValue,
      .calibration = calibration.points,
      .calibration_count = sizeof calibration.points / sizeof calibration.points[0],
      .module_variables = coolant_module_variables,
      .module_variable_count = sizeof coolant_module_variables / sizeof coolant_module_variables[0],
  };
}

}  // namespace engine_temperature
