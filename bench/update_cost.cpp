// Runs a number of host updates of one gauge, natively, with instruction
// counting switched on only around them, so callgrind can tell what one
// update costs in the module's own code. Also reports any heap use during
// the updates (there must be none).
//   update_cost GAUGE_NAME UPDATES
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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

// One gauge set up as the host hands it over: its service state and the
// element its value callback reads.
struct ReadyGauge {
  const GaugeModule* module;
  ModuleServiceState state;
  ElementHeader* element;
  ValueCallbackFn callback;
};

ReadyGauge Ready(const GaugeModule& module) {
  ReadyGauge ready{.module = &module, .state = {}, .element = nullptr, .callback = nullptr};
  RunGaugeService(module, &ready.state, kServicePreInitialize);
  // The gauge's own needle or icon, as the host hands it to the callback.
  ready.element = (*module.gauge_list[0]->root_element)->children[0];
  ready.callback = ready.element->kind == kElementIcon
                       ? reinterpret_cast<IconElement*>(ready.element)->value_callback
                       : reinterpret_cast<NeedleElement*>(ready.element)->value_callback;
  ready.element->source.value = 1500.0;
  return ready;
}

// Every module's update in turn, `updates` times; the best of five runs.
int TimePanel(long updates) {
  std::vector<ReadyGauge> gauges;
  for (const BenchGauge& g : kGauges) gauges.push_back(Ready(*g.module));
  call_log::SetRecording(false);
  volatile double sink = 0;
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < updates; ++i) {
      for (ReadyGauge& gauge : gauges) {
        RunGaugeService(*gauge.module, &gauge.state, kServicePreUpdate);
        sink = gauge.callback(gauge.element);
        RunGaugeService(*gauge.module, &gauge.state, kServicePreDraw);
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  (void)sink;
  std::printf("modules %zu ns-per-panel-update %.1f\n", gauges.size(),
              best * 1e9 / static_cast<double>(updates));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--time") {
    HostPanelTable table{};
    table.trigger_event = TriggerEvent;
    table.refresh_variable = RefreshVariable;
    ImportTable[0].table = &table;
    standin::Reset(standin::SoundLibrary::kWithTerminate);
    return TimePanel(std::atol(argv[2]));
  }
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
