/*
 * Reads panel variables and holds the one active-session pointer, null until SetActiveSession sets
 * it.
 */
#include "host/core/session_state.h"

#include <cstring>

namespace {
SessionState* active_session = nullptr;
}  // namespace

void PanelVariables::CopyTo(VariableToken token, FLOAT64* destination) const {
  const auto found = values_.find(token);
  const FLOAT64 zero = 0.0;
  // A token with no entry reads as 0.0, and the lookup adds none.
  std::memcpy(destination, found == values_.end() ? &zero : &found->second, sizeof(FLOAT64));
}

SessionState* ActiveSession() { return active_session; }

void SetActiveSession(SessionState* state) { active_session = state; }
