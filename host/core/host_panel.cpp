/*
 * Fills the table through which a module calls back into the host, and answers the two calls it
 * serves. Both check the calling thread first and record the call in the run's trace.
 * RefreshVariable then writes the token's value from the shared RunVariables store into the
 * module's own record, while a call to another slot ends in FailInsideModule.
 */
#include "host/core/host_panel.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/value_text.h"

namespace {

// A stub cannot know how many arguments the module pushed, so it must never
// return into the module.
template <uint32_t kSlot>
void GAUGE_CALL UnusedSlot(void) {
  FailInsideModule("the module called host slot " + std::to_string(kSlot) +
                   ", which no module may use");
}

// Position i holds UnusedSlot<i>, so the number in the failure message is the slot's index in the
// table.
template <size_t... kSlots>
constexpr std::array<HostEntryFn, sizeof...(kSlots)> UnusedSlots(std::index_sequence<kSlots...>) {
  return {&UnusedSlot<kSlots>...};
}

uint32_t GAUGE_CALL TriggerEvent(HostEventId event, uint32_t parameter) {
  RequireHostThread("TriggerEvent", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  RunLog().Call(ModuleCall::Event(event, parameter),
                "TriggerEvent " + HexNumber(event) + " " + std::to_string(parameter));
  return 0;
}

uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  RequireHostThread("RefreshVariable", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  const CallTarget* module = CalledModule();
  const auto address = reinterpret_cast<uintptr_t>(variable);
  if (module == nullptr)
    FailInsideModule("RefreshVariable called outside every call into a module");
  // The pointer comes from the module, so the whole record is checked before its token is read or
  // its value written.
  if (!module->image.Writable(address, sizeof(ModuleVariable))) {
    FailInsideModule("the module passed RefreshVariable " + HexNumber(address) +
                     ", which is not a ModuleVariable in its writable data");
  }
  RunLog().Call(ModuleCall::Refresh(variable->token),
                "RefreshVariable " + std::to_string(variable->token));
  RunVariables().CopyTo(variable->token, &variable->value);
  return 0;
}

}  // namespace

void FillHostPanelTable(HostPanelTable* table) {
  static constexpr auto kStubs = UnusedSlots(std::make_index_sequence<kHostPanelSlotCount>());
  static_assert(sizeof(HostPanelTable) == sizeof kStubs);
  // The stubs cover the whole table, so they must go in before the two real entries, which they
  // would otherwise overwrite.
  std::memcpy(table, kStubs.data(), sizeof kStubs);
  table->trigger_event = TriggerEvent;
  table->refresh_variable = RefreshVariable;
}

void PanelVariables::CopyTo(VariableToken token, FLOAT64* destination) const {
  const auto found = values_.find(token);
  const FLOAT64 zero = 0.0;
  // Chooses between two addresses, so the value is copied as bytes and not loaded as a number.
  std::memcpy(destination, found == values_.end() ? &zero : &found->second, sizeof(FLOAT64));
}

PanelVariables& RunVariables() {
  static PanelVariables variables;
  return variables;
}
