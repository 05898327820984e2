// A host panel table for native tests: records every TriggerEvent and
// RefreshVariable call the gauge code makes into the one call log
// (tests/native/call_log.h), in order with the library calls, and answers
// refreshes with the values the test has set per token.
#pragma once

#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

#include "runtime/gauge_module.h"

struct SentEvent {
  HostEventId id;
  uint32_t parameter;
  bool operator==(const SentEvent&) const = default;
};
// As the gauges' descriptions write an event: "0x10173:0" (gtest's printer).
inline void PrintTo(const SentEvent& event, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%X:%u", static_cast<unsigned>(event.id),
                static_cast<unsigned>(event.parameter));
  *out << text;
}

class FakeHost {
 public:
  // Installs itself into ImportTable entry 0 and empties the call log; the
  // previous table is restored when the fake goes away.
  FakeHost();
  ~FakeHost();

  void Set(VariableToken token, FLOAT64 value) { values_[token] = value; }

  // Refreshes an element's source, as the host does before the callback;
  // logged like any other refresh.
  void RefreshSource(ElementHeader* element);

  // The host calls of the call log: the tokens refreshed, the events sent.
  std::vector<VariableToken> refreshed() const;
  std::vector<SentEvent> events() const;
  // Empties the call log, library calls included.
  void Clear();

 private:
  static uint32_t GAUGE_CALL TriggerEvent(HostEventId id, uint32_t parameter);
  static uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable);

  HostPanelTable table_{};
  HostPanelTable* previous_;
  std::map<VariableToken, FLOAT64> values_;
};
