// A frozen copy of the two RPM modules' records and callbacks, as they were
// when the host's own cases (tests/wine/fixtures/host_cases.txt, "frozen:")
// were written: those cases test the host, so they run on these copies and
// not on the shipped modules, and a change to a shipped gauge fails only
// that gauge's tests. Built over the runtime as our modules are, under the
// shipped file names, with 2 x 2 bitmaps (frozen_rpm.rc).
//   FROZEN_FRONT  KD_71_RPM_1: the needle reads 390; events 0x10210, 0x10211
//   FROZEN_REAR   KD_71_RPM_2: the needle reads 708; no events
#include "gauges/shared/needle_gauge.h"

namespace {

ModuleVariable frozen_variables[6] = {
    Variable(700), Variable(390), Variable(60), Variable(0), Variable(2), Variable(73),
};

constexpr NonlinearityPoint kFrozenCalibration[] = {
    {.x = 171, .y = 418, .value = 1400.0, .angle = 0.0},
    {.x = 215, .y = 69, .value = 2800.0, .angle = 0.0},
    {.x = 335, .y = 413, .value = 4600.0, .angle = 0.0},
};

[[maybe_unused]] FLOAT64 GAUGE_CALL FrozenFrontValue(const ElementHeader* needle) {
  const FLOAT64 shown = needle->source.value + 1000.0;
  const FLOAT64 condition = frozen_variables[5].value;
  if (condition < 10.0 && frozen_variables[1].value > 1000.0) HostTriggerEvent(0x10210);
  if (condition > 30.0) HostTriggerEvent(0x10211);
  return HoldWithin(shown, 1400.0, 4600.0);
}

[[maybe_unused]] FLOAT64 GAUGE_CALL FrozenRearValue(const ElementHeader* needle) {
  return HoldWithin(needle->source.value + 1000.0, 1400.0, 4600.0);
}

constexpr NeedleGaugeDescription FrozenGauge(const char* name, const char* tooltip,
                                             VariableToken source, ValueCallbackFn callback) {
  return {
      .gauge_name = name,
      .tooltip = tooltip,
      .face_bitmap = 0x2000,
      .needle_bitmap = 0x1600,
      .needle_position = {.x = 250, .y = 250},
      .needle_pivot = {.x = 89, .y = 18},
      .needle_source = source,
      .value_callback = callback,
      .calibration = kFrozenCalibration,
      .calibration_count = 3,
      .module_variables = frozen_variables,
      .module_variable_count = 6,
  };
}

#if defined(FROZEN_FRONT)
constexpr NeedleGaugeDescription kFrozen =
    FrozenGauge("KD_71_RPM_1", "Engine 1 (Front) RPM", 390, FrozenFrontValue);
#elif defined(FROZEN_REAR)
constexpr NeedleGaugeDescription kFrozen =
    FrozenGauge("KD_71_RPM_2", "Engine 2 (Rear) RPM", 708, FrozenRearValue);
#else
#error "frozen_rpm.cpp needs FROZEN_FRONT or FROZEN_REAR"
#endif

}  // namespace

const GaugeModule kGaugeModule = NeedleGaugeModule<kFrozen>();
