/*
 * Builds the table of functions a module calls the host through, and answers the two slots that do
 * real work. Both look up the active session on each call, so the table itself holds no session
 * state. TriggerEvent only logs, while RefreshVariable also has the session's variables write into
 * the module's own record.
 */
#include "host/core/session/host_panel.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "host/core/session/call_guard.h"
#include "host/core/session/session_state.h"
#include "host/core/text/value_text.h"

namespace {

// A stub cannot know how many arguments the module pushed, so it must never
// return into the module.
template <uint32_t kSlot>
void GAUGE_CALL UnusedSlot(void) {
  FailInsideModule("the module called host slot " + std::to_string(kSlot) +
                   ", which no module may use");
}

// Element n is the stub instantiated with kSlot = n, so a call through entry 7 reports slot 7.
template <size_t... kSlots>
constexpr std::array<HostEntryFn, sizeof...(kSlots)> UnusedSlots(std::index_sequence<kSlots...>) {
  return {&UnusedSlot<kSlots>...};
}

uint32_t GAUGE_CALL TriggerEvent(HostEventId event, uint32_t parameter) {
  RequireHostThread("TriggerEvent", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  // Outside every session there is no log to put it in.
  SessionState* const session = ActiveSession();
  if (session == nullptr) return 0;
  session->log.Call(ModuleCall::Event(event, parameter));
  return 0;
}

uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  RequireHostThread("RefreshVariable", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  SessionState* const session = ActiveSession();
  const auto address = reinterpret_cast<uintptr_t>(variable);
  if (session == nullptr || session->call.target == nullptr) {
    FailInsideModule("RefreshVariable called outside every call into a module");
  }
  // Must precede any dereference: the token is read from this record and its value field is
  // written below.
  if (!session->call.target->image.Writable(address, sizeof(ModuleVariable))) {
    FailInsideModule("the module passed RefreshVariable " + HexNumber(address) +
                     ", which is not a ModuleVariable in its writable data");
  }
  session->log.Call(ModuleCall::Refresh(variable->token));
  session->variables.CopyTo(variable->token, &variable->value);
  return 0;
}

}  // namespace

void FillHostPanelTable(HostPanelTable* table) {
  static constexpr auto kStubs = UnusedSlots(std::make_index_sequence<kHostPanelSlotCount>());
  // The copy below treats the table as a plain run of function pointers, so the sizes must match
  // exactly.
  static_assert(sizeof(HostPanelTable) == sizeof kStubs);
  std::memcpy(table, kStubs.data(), sizeof kStubs);
  // Assigned after the copy, which puts stubs in these two slots as well.
  table->trigger_event = TriggerEvent;
  table->refresh_variable = RefreshVariable;
}

const HostPanelTable& HostPanelTableAsWritten() {
  static const HostPanelTable table = [] {
    HostPanelTable written{};
    FillHostPanelTable(&written);
    return written;
  }();
  return table;
}
