// Runs a number of host updates of one gauge, natively, with instruction
// counting switched on only around them, so callgrind can tell what one
// update costs in the module's own code. Also reports any heap use during
// the updates (there must be none).
//   update_cost GAUGE_NAME UPDATES
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

// Generated from gauges/modules.txt: every listed gauge.h, and
// GAUGE_FOR_EACH_SHIPPED_MODULE.
#include "gauges/shipped_modules.h"
#include "runtime/service_handler.h"
#include "tests/native/call_log.h"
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

// The shell's view of a gauge, without the host records (no gauge list).
GaugeModule ShellOf(ModuleVariable* module_variables, uint32_t module_variable_count,
                    void (*first_draw_step)(void)) {
  return {.gauge_list = {nullptr, nullptr},
          .module_variables = module_variables,
          .module_variable_count = module_variable_count,
          .first_draw_step = first_draw_step};
}

BenchGauge BenchOf(const NeedleGaugeDescription& gauge) {
  return {gauge.gauge_name, ShellOf(gauge.module_variables, gauge.module_variable_count, nullptr),
          gauge.value_callback};
}

BenchGauge BenchOf(const HVRMapswitch1::SwitchGaugeDescription& gauge) {
  return {gauge.gauge_name,
          ShellOf(gauge.module_variables, gauge.module_variable_count, gauge.first_draw_step),
          gauge.icon_value};
}

#define GAUGE_BENCH_ROW(name) BenchOf(::name::kGauge),
const BenchGauge kGauges[] = {GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_BENCH_ROW)};
#undef GAUGE_BENCH_ROW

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
  call_log::SetRecording(false);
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
