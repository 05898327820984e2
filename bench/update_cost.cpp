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

#include "runtime/service_handler.h"
#include "tests/native/call_log.h"
// Every listed module's own records, linked natively (gauges/modules.txt).
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

uint32_t GAUGE_CALL TriggerEvent(HostEventId, uint32_t) { return 1; }
uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  variable->value = 1234.5;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_cost GAUGE_NAME UPDATES\n");
    return 2;
  }
  const ShippedModule* gauge = nullptr;
  for (const ShippedModule& module : ShippedModules()) {
    if (std::string_view(argv[1]) == module.gauge_name) gauge = &module;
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
  ModuleServiceState& state = *gauge->state;
  RunGaugeService(*gauge->module, &state, kServicePreInitialize);
  // The stand-in's call log is its own heap use, not the gauge code's.
  call_log::SetRecording(false);
  // The gauge's own needle or icon, as the host hands it to the callback.
  ElementHeader* const element = ChildOf(*gauge);
  const ValueCallbackFn callback = ValueCallbackOf(*gauge);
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
  std::printf("%s heap-bytes-during-updates %zu\n", gauge->gauge_name,
              heap_after > heap_before ? heap_after - heap_before : 0);
  (void)sink;
  return 0;
}
