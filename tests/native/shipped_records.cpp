/*
 * Builds a table with one row per shipped module, joining its name, its records and its service
 * state, and gives tests the means to reach a gauge through those records. One macro list produces
 * the handlers, the states and the rows, so they stay in step. Tests pick a row, put its state
 * back to freshly loaded, send services through the definition's handler, and then read a value
 * from the gauge's first child.
 */
#include "tests/native/shipped_records.h"

#include <cstdio>
#include <cstdlib>

// Generated from gauges/modules.txt: GAUGE_FOR_EACH_SHIPPED_MODULE.
#include "gauges/shipped_modules.h"

// Each module's records (compiled with its own names) and the stand-in for
// its ServiceHandler, with the module's own state.
#define GAUGE_NATIVE_SHELL(name)                                                              \
  extern const GaugeModule kGaugeModule_##name;                                               \
  namespace {                                                                                 \
  ModuleServiceState service_state_##name{};                                                  \
  }                                                                                           \
  void GAUGE_CALL ServiceHandler_##name(const GaugeDefinition*, uint32_t service_id, void*) { \
    RunGaugeService(kGaugeModule_##name, &service_state_##name, service_id);                  \
  }
GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_NATIVE_SHELL)
#undef GAUGE_NATIVE_SHELL

namespace {
#define GAUGE_NATIVE_ROW(name) {#name, &kGaugeModule_##name, &service_state_##name},
const ShippedModule kShipped[] = {GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_NATIVE_ROW)};
#undef GAUGE_NATIVE_ROW
}  // namespace

std::span<const ShippedModule> ShippedModules() { return kShipped; }

// An unknown name ends the process, so callers can use the reference unchecked. The length is
// passed to the print because a string_view need not end in a zero.
const ShippedModule& Shipped(std::string_view gauge_name) {
  for (const ShippedModule& module : kShipped) {
    if (gauge_name == module.gauge_name) return module;
  }
  std::fprintf(stderr, "no shipped module %.*s\n", static_cast<int>(gauge_name.size()),
               gauge_name.data());
  std::abort();
}

void ResetToLoaded(const ShippedModule& module) {
  *module.state = {.sound = {.handle = nullptr, .holds_reference = false}, .FirstDrawDone = 0};
}

const GaugeDefinition& DefinitionOf(const ShippedModule& module) {
  return *module.module->gauge_list[0];
}

ElementHeader* ChildOf(const ShippedModule& module) {
  return (*DefinitionOf(module).root_element)->children[0];
}

// The kind decides which element type the header is cast to. Anything but an icon is taken as a
// needle, so a new element kind needs its own branch here.
ValueCallbackFn ValueCallbackOf(const ShippedModule& module) {
  ElementHeader* child = ChildOf(module);
  if (child->kind == kElementIcon) return reinterpret_cast<IconElement*>(child)->value_callback;
  return reinterpret_cast<NeedleElement*>(child)->value_callback;
}

std::span<const MouseEntry> MouseListOf(const ShippedModule& module) {
  const MouseEntry* list = DefinitionOf(module).mouse_list;
  size_t count = 0;
  while (list[count].kind != kMouseEndOfList) ++count;
  // The closing record is part of the span: two entries and the end mark give a length of 3.
  return {list, count + 1};
}

void Serve(const ShippedModule& module, uint32_t service_id) {
  const GaugeDefinition& definition = DefinitionOf(module);
  // Called through the pointer in the definition, so a record wired to the wrong handler shows up
  // in the tests.
  definition.service_handler(&definition, service_id, nullptr);
}

FLOAT64 ShownFor(const ShippedModule& module, FLOAT64 source) {
  ElementHeader* child = ChildOf(module);
  // The source stays in the shared element afterwards; list variables the callback reads must be
  // filled before this call.
  child->source.value = source;
  return ValueCallbackOf(module)(child);
}
