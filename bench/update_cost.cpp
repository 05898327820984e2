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

// Generated from gauges/modules.txt: GAUGE_FOR_EACH_SHIPPED_MODULE.
#include "gauges/shipped_modules.h"
#include "runtime/service_handler.h"
#include "tests/native/call_log.h"
#include "tests/native/system_standin.h"

// Every listed module's own records (gauges/<NAME>/gauge.cpp), linked
// natively under the module's name (cmake/native.cmake).
#define GAUGE_BENCH_RECORDS(name) extern const GaugeModule kGaugeModule_##name;
GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_BENCH_RECORDS)
#undef GAUGE_BENCH_RECORDS

namespace {

uint32_t GAUGE_CALL TriggerEvent(HostEventId, uint32_t) { return 1; }
uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  variable->value = 1234.5;
  return 1;
}

struct BenchGauge {
  const char* name;
  const GaugeModule* module;
};
#define GAUGE_BENCH_ROW(name) {#name, &kGaugeModule_##name},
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
  RunGaugeService(*gauge->module, &state, kServicePreInitialize);
  // The stand-in's call log is its own heap use, not the gauge code's.
  call_log::SetRecording(false);
  // The gauge's own needle or icon, as the host hands it to the callback.
  ElementHeader* const element = (*gauge->module->gauge_list[0]->root_element)->children[0];
  const ValueCallbackFn callback = element->kind == kElementIcon
                                       ? reinterpret_cast<IconElement*>(element)->value_callback
                                       : reinterpret_cast<NeedleElement*>(element)->value_callback;
  element->source.value = 1500.0;

  volatile double sink = 0;
  const size_t heap_before = mallinfo2().uordblks;
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (long i = 0; i < updates; ++i) {
    RunGaugeService(*gauge->module, &state, kServicePreUpdate);
    sink = callback(element);
    RunGaugeService(*gauge->module, &state, kServicePreDraw);
  }
  CALLGRIND_TOGGLE_COLLECT;
  const size_t heap_after = mallinfo2().uordblks;
  std::printf("%s heap-bytes-during-updates %zu\n", gauge->name,
              heap_after > heap_before ? heap_after - heap_before : 0);
  (void)sink;
  return 0;
}
