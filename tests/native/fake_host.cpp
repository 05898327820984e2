/*
 * Puts its own function table into ImportTable entry 0, so that host calls made through that entry
 * land in two static functions. These log each call and, for a refresh, reach the test's values
 * through `current`. The refreshed and events views filter the shared log, so clearing it empties
 * them too.
 */
#include "tests/native/fake_host.h"

#include "tests/native/call_log.h"

using call_log::CallKind;

namespace {
FakeHost* current = nullptr;
}

// The old table is saved before the body overwrites the entry, so the destructor can put it back.
FakeHost::FakeHost() : previous_(ImportTable[0].table) {
  table_.trigger_event = TriggerEvent;
  table_.refresh_variable = RefreshVariable;
  ImportTable[0].table = &table_;
  current = this;
  call_log::Clear();
}

FakeHost::~FakeHost() {
  ImportTable[0].table = previous_;
  current = nullptr;
}

void FakeHost::RefreshSource(ElementHeader* element) { RefreshVariable(&element->source); }

std::vector<VariableToken> FakeHost::refreshed() const {
  std::vector<VariableToken> tokens;
  for (const call_log::Call& call : call_log::Calls()) {
    if (call.kind == CallKind::kRefreshVariable) tokens.push_back(call.number);
  }
  return tokens;
}

std::vector<SentEvent> FakeHost::events() const {
  std::vector<SentEvent> events;
  for (const call_log::Call& call : call_log::Calls()) {
    if (call.kind == CallKind::kTriggerEvent) events.push_back({call.number, call.argument});
  }
  return events;
}

void FakeHost::Clear() { call_log::Clear(); }

uint32_t GAUGE_CALL FakeHost::TriggerEvent(HostEventId id, uint32_t parameter) {
  call_log::Record({.kind = CallKind::kTriggerEvent, .number = id, .argument = parameter});
  return 1;
}

uint32_t GAUGE_CALL FakeHost::RefreshVariable(ModuleVariable* variable) {
  call_log::Record({.kind = CallKind::kRefreshVariable, .number = variable->token});
  // A token never set reads 0.0, replacing whatever the record held: with only 73 set to 9.5,
  // refreshing 700 writes 0.0.
  const auto it = current->values_.find(variable->token);
  variable->value = it == current->values_.end() ? 0.0 : it->second;
  return 1;
}
