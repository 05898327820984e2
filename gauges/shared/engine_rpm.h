// Engine RPM gauges, front (KD_71_RPM_1) and rear (KD_71_RPM_2): one dial
// from 1400 to 4600 showing the engine's RPM variable plus 1000. Both modules
// share the face, the needle, the calibration and the six refreshed
// variables; the front one also sends two engine events.
#pragma once

#include "gauges/shared/needle_gauge.h"

namespace engine_rpm {

inline constexpr uint32_t kFaceBitmap = 0x2000;    // 495 x 503
inline constexpr uint32_t kNeedleBitmap = 0x1600;  // 285 x 36
inline constexpr PixelPoint kNeedlePosition = {.x = 250, .y = 250};
inline constexpr PixelPoint kNeedlePivot = {.x = 89, .y = 18};

inline constexpr FLOAT64 kOffset = 1000.0;
inline constexpr FLOAT64 kMinimum = 1400.0;
inline constexpr FLOAT64 kMaximum = 4600.0;

// The dial's marks 14, 28 and 44; the mark 44 carries 4600.
inline constexpr NonlinearityPoint kCalibration[] = {
    {.x = 171, .y = 418, .value = 1400.0, .angle = 0.0},
    {.x = 215, .y = 69, .value = 2800.0, .angle = 0.0},
    {.x = 335, .y = 413, .value = 4600.0, .angle = 0.0},
};

// The front gauge's events, both with parameter 0, named by the condition on
// the listed 73 that sends them (the first also needs the listed 390 above
// 1000); what they mean is the host's.
inline constexpr HostEventId kEvent73Below10 = 0x10210;  // 66064
inline constexpr HostEventId kEvent73Above30 = 0x10211;  // 66065

// Refreshed at every PreUpdate, in this order. The front gauge decides its
// events on the 390 and 73 records; the needle reads its own source.
enum ListedVariable : uint32_t {
  kListed700,
  kListedRpm390,
  kListed60,
  kListedNone0,
  kListed2,
  kListedCondition73,
  kListedCount,
};
inline ModuleVariable module_variables[kListedCount] = {
    Variable(700), Variable(390), Variable(60), Variable(0), Variable(2), Variable(73),
};

// The needle's source plus 1000, held within 1400..4600; sends
// kEvent73Below10 while the listed 73 is below 10 and the listed 390 above
// 1000, kEvent73Above30 while the listed 73 is above 30.
FLOAT64 GAUGE_CALL FrontEngineRpmValue(const ElementHeader* needle);

// The needle's source plus 1000, held within 1400..4600; sends nothing.
FLOAT64 GAUGE_CALL RearEngineRpmValue(const ElementHeader* needle);

// One of the two modules; they differ only in what is passed here.
consteval NeedleGaugeDescription EngineRpmGauge(const char* gauge_name, const char* tooltip,
                                                VariableToken needle_source,
                                                ValueCallbackFn value_callback) {
  return {
      .gauge_name = gauge_name,
      .tooltip = tooltip,
      .face_bitmap = kFaceBitmap,
      .needle_bitmap = kNeedleBitmap,
      .needle_position = kNeedlePosition,
      .needle_pivot = kNeedlePivot,
      .needle_source = needle_source,
      .value_callback = value_callback,
      .calibration = kCalibration,
      .calibration_count = sizeof kCalibration / sizeof kCalibration[0],
      .module_variables = module_variables,
      .module_variable_count = kListedCount,
  };
}

}  // namespace engine_rpm
