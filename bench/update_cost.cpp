// Runs a number of host updates of one gauge, natively, with instruction
// counting switched on only around them, so callgrind can tell what one
// update costs in the module's own code. Also reports any heap use during
// the updates (there must be none).
//   update_cost GAUGE_NAME UPDATES
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "gauges/HVRMapswitch1/gauge.h"
#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"
#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/KD_71_RPM_2/gauge.h"
#include "gauges/Q54_Fuel_Pres/gauge.h"
#include "gauges/Q54_asi_kph1/gauge.h"
#include "gauges/Q54_oil_pres/gauge.h"
#include "gauges/Q54_oil_pres2/gauge.h"
#include "gauges/Q54_oil_temp/gauge.h"
#include "gauges/Q54_oil_temp2/gauge.h"
#include "runtime/service_handler.h"
#include "tests/native/system_standin.h"

namespace {

uint32_t GAUGE_CALL TriggerEvent(HostEventId, uint32_t) { return 1; }
uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  variable->value = 1234.5;
  return 1;
}

struct BenchGauge {
  const char* name;
  GaugeModule shell;
  ValueCallbackFn callback;
};

GaugeModule ShellOf(const NeedleGaugeDescription& gauge) {
  return {.gauge_list = {nullptr, nullptr},
          .module_variables = gauge.module_variables,
          .module_variable_count = gauge.module_variable_count,
          .first_draw_step = nullptr};
}

BenchGauge NeedleBench(const NeedleGaugeDescription& gauge) {
  return {gauge.gauge_name, ShellOf(gauge), gauge.value_callback};
}

const BenchGauge kGauges[] = {
    NeedleBench(KD_71_RPM_1::kGauge),   NeedleBench(KD_71_RPM_2::kGauge),
    NeedleBench(Q54_Fuel_Pres::kGauge), NeedleBench(Q54_oil_pres::kGauge),
    NeedleBench(Q54_oil_pres2::kGauge), NeedleBench(Q54_oil_temp::kGauge),
    NeedleBench(Q54_oil_temp2::kGauge), NeedleBench(KD71_coolant1::kGauge),
    NeedleBench(KD71_coolant2::kGauge), NeedleBench(Q54_asi_kph1::kGauge),
    {HVRMapswitch1::kGaugeName,
     {.gauge_list = {nullptr, nullptr},
      .module_variables = HVRMapswitch1::module_variables,
      .module_variable_count = 2,
      .first_draw_step = HVRMapswitch1::ResetMapSwitch},
     HVRMapswitch1::MapSwitchIconValue},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_cost GAUGE_NAME UPDATES\n");
    return 2;
  }
  const BenchGauge* gauge = nullptr;
  for (const BenchGauge& g : kGauges) {
    if (std::string_view(argv[1]) == g.name) gauge = &g;
  }
  if (gauge == nullptr) {
    std::fprintf(stderr, "update_cost: unknown gauge %s\n", argv[1]);
    return 2;
  }
  const long updates = std::atol(argv[2]);

  HostPanelTable table{};
  table.trigger_event = TriggerEvent;
  table.refresh_variable = RefreshVariable;
  ImportTable[0].table = &table;
  standin::Reset(standin::SoundLibrary::kWithTerminate);
  ModuleServiceState state{};
  RunGaugeService(gauge->shell, &state, kServicePreInitialize);
  // The stand-in's call log is its own heap use, not the gauge code's.
  standin::SetLogging(false);
  NeedleElement element{};
  element.header.source.value = 1500.0;

  volatile double sink = 0;
  const size_t heap_before = mallinfo2().uordblks;
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (long i = 0; i < updates; ++i) {
    RunGaugeService(gauge->shell, &state, kServicePreUpdate);
    sink = gauge->callback(&element.header);
    RunGaugeService(gauge->shell, &state, kServicePreDraw);
  }
  CALLGRIND_TOGGLE_COLLECT;
  const size_t heap_after = mallinfo2().uordblks;
  std::printf("%s heap-bytes-during-updates %zu\n", gauge->name,
              heap_after > heap_before ? heap_after - heap_before : 0);
  (void)sink;
  return 0;
}
