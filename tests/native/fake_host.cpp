#include "tests/native/fake_host.h"

namespace {
FakeHost* current = nullptr;
}

FakeHost::FakeHost() : previous_(ImportTable[0].table) {
  table_.trigger_event = TriggerEvent;
  table_.refresh_variable = RefreshVariable;
  ImportTable[0].table = &table_;
  current = this;
}

FakeHost::~FakeHost() {
  ImportTable[0].table = previous_;
  current = nullptr;
}

void FakeHost::RefreshSource(ElementHeader* element) { RefreshVariable(&element->source); }

void FakeHost::Clear() {
  refreshed_.clear();
  events_.clear();
}

uint32_t GAUGE_CALL FakeHost::TriggerEvent(HostEventId id, uint32_t parameter) {
  current->events_.push_back({id, parameter});
  return 1;
}

uint32_t GAUGE_CALL FakeHost::RefreshVariable(ModuleVariable* variable) {
  current->refreshed_.push_back(variable->token);
  const auto it = current->values_.find(variable->token);
  variable->value = it == current->values_.end() ? 0.0 : it->second;
  return 1;
}
