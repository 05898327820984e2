// The host's side of the panel table: the two calls modules may make, a stub
// in every other slot, and the simulation variables refreshes read.
#pragma once

#include <map>

#include "runtime/gauge_records.h"

// Slot 36 and slot 40 record every call into the run's trace; each other
// slot holds its own stub that fails the run naming the slot.
void FillHostPanelTable(HostPanelTable* table);

// The value every refresh of a token writes; 0.0 until set.
class PanelVariables {
 public:
  void Set(VariableToken token, FLOAT64 value) { values_[token] = value; }
  // Writes the value as it was set into `destination`, bit for bit. Not a
  // FLOAT64 result: those come back through the x87 stack, which would
  // quiet a signalling NaN before it reached the module.
  void CopyTo(VariableToken token, FLOAT64* destination) const;

 private:
  std::map<VariableToken, FLOAT64> values_;
};

PanelVariables& RunVariables();
