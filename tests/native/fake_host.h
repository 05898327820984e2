// A host panel table for native tests: records every TriggerEvent and
// RefreshVariable call the gauge code makes, and answers refreshes with the
// values the test has set per token.
#pragma once

#include <map>
#include <vector>

#include "runtime/gauge_module.h"

struct SentEvent {
  HostEventId id;
  uint32_t parameter;
  bool operator==(const SentEvent&) const = default;
};

class FakeHost {
 public:
  // Installs itself into ImportTable entry 0; the previous table is restored
  // when the fake goes away.
  FakeHost();
  ~FakeHost();

  void Set(VariableToken token, FLOAT64 value) { values_[token] = value; }

  // Refreshes an element's source, as the host does before the callback.
  void RefreshSource(ElementHeader* element);

  const std::vector<VariableToken>& refreshed() const { return refreshed_; }
  const std::vector<SentEvent>& events() const { return events_; }
  void Clear();

 private:
  static uint32_t GAUGE_CALL TriggerEvent(HostEventId id, uint32_t parameter);
  static uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable);

  HostPanelTable table_{};
  HostPanelTable* previous_;
  std::map<VariableToken, FLOAT64> values_;
  std::vector<VariableToken> refreshed_;
  std::vector<SentEvent> events_;
};
