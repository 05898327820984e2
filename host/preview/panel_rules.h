// The rules of the panel's running state that need no module: where a
// sweep stands at an update, and which instance and token a refresh line
// of the call log names (how a gauge's module-variable list becomes known).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/gauge_records.h"

// A variable swept from `low` to `high` and back once every `period`
// seconds, from update `first_update` on.
struct Sweep {
  VariableToken token;
  double low, high, period;
  uint64_t first_update;
};

// The sweep's value at `update`, `rate` updates a second: `low` at its
// first update, `high` half a period later, `low` again at each whole
// period, in a straight line between.
double SweepValue(const Sweep& sweep, uint64_t update, double rate);

// The instance and token of a call-log line "#N GAUGE ACTION
// RefreshVariable:TOKEN"; none for any other line.
struct Refresh {
  uint32_t instance = 0;
  VariableToken token = 0;
};
std::optional<Refresh> RefreshIn(std::string_view line);
