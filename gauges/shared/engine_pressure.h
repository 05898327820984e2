// Engine pressure gauges: fuel pressure (Q54_Fuel_Pres), held within 0..5,
// and oil pressure for engines 1 and 2 (Q54_oil_pres, Q54_oil_pres2),
// unclamped, which send a pair of events at every update.
#pragma once

#include "gauges/shared/needle_gauge.h"

namespace engine_pressure {

// The stored factor, not 1/144.
inline constexpr FLOAT64 kPressureFactor = 0.0069444;

// Every pressure needle is this 125 x 21 artwork; only its id and pivot vary.
inline constexpr PixelPoint kNeedlePosition = {.x = 150, .y = 150};

// --- Fuel pressure --------------------------------------------------------

inline constexpr uint32_t kFuelFaceBitmap = 0x1500;    // 300 x 300
inline constexpr uint32_t kFuelNeedleBitmap = 0x1300;  // 125 x 21
inline constexpr FLOAT64 kFuelMinimum = 0.0;
inline constexpr FLOAT64 kFuelMaximum = 5.0;

// The face's marks 0 and 2.5; the mark 2.5 carries 5.
inline constexpr NonlinearityPoint kFuelCalibration[] = {
    {.x = 61, .y = 162, .value = 0.0, .angle = 0.0},
    {.x = 236, .y = 164, .value = 5.0, .angle = 0.0},
};

// The needle's source times the pressure factor, held within 0..5.
FLOAT64 GAUGE_CALL FuelPressureValue(const ElementHeader* needle);

// --- Oil pressure ---------------------------------------------------------

inline constexpr uint32_t kOilFaceBitmap = 0x1800;    // 300 x 300
inline constexpr uint32_t kOilNeedleBitmap = 0x1600;  // 125 x 21

inline constexpr NonlinearityPoint kOilCalibration[] = {
    {.x = 76, .y = 198, .value = 0.0, .angle = 0.0},
    {.x = 227, .y = 199, .value = 200.0, .angle = 0.0},
};

// Which pair of events an update sends depends on the listed 73 and 700.
inline constexpr HostEventId kOilConditionMetFirstEvent = 0x1020B;      // 66059
inline constexpr HostEventId kOilConditionFailedFirstEvent = 0x1020C;   // 66060
inline constexpr HostEventId kOilConditionMetSecondEvent = 0x10201;     // 66049
inline constexpr HostEventId kOilConditionFailedSecondEvent = 0x10202;  // 66050

enum OilListedVariable : uint32_t { kOilListed73, kOilListed700, kOilListedCount };
inline ModuleVariable oil_module_variables[kOilListedCount] = {Variable(73), Variable(700)};

// The needle's source times the pressure factor, unclamped. Sends exactly
// two events: 0x1020B then 0x10201 while the listed 73 is below 10 and the
// listed 700 above 2000, otherwise 0x1020C then 0x10202.
FLOAT64 GAUGE_CALL OilPressureValue(const ElementHeader* needle);

consteval NeedleGaugeDescription OilPressureGauge(const char* gauge_name, const char* tooltip,
                                                  VariableToken needle_source) {
  return {
      .gauge_name = gauge_name,
      .tooltip = tooltip,
      .face_bitmap = kOilFaceBitmap,
      .needle_bitmap = kOilNeedleBitmap,
      .needle_position = kNeedlePosition,
      .needle_pivot = {.x = 49, .y = 9},
      .needle_source = needle_source,
      .value_callback = OilPressureValue,
      .calibration = kOilCalibration,
      .calibration_count = sizeof kOilCalibration / sizeof kOilCalibration[0],
      .module_variables = oil_module_variables,
      .module_variable_count = kOilListedCount,
  };
}

}  // namespace engine_pressure
