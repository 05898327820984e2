// The host's side of the panel table: the two calls modules may make, a stub
// in every other slot, and the simulation variables refreshes read.
#pragma once

#include <map>
#include <set>
#include <string>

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
  // Counts the token as refreshed.
  void CopyTo(VariableToken token, FLOAT64* destination);

  // A line saying which tokens were set but never refreshed, by the module
  // or for an element, so that no value of the gauge read them ("" when
  // every set token was): a wrong token is otherwise silent.
  std::string UnrefreshedNote() const;

 private:
  std::map<VariableToken, FLOAT64> values_;
  std::set<VariableToken> refreshed_;
};

PanelVariables& RunVariables();
