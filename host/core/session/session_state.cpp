/*
 * Holds the pointer to the open session and the token values handed to modules. CopyTo records the
 * tokens it serves, and UnrefreshedNote compares that record with the tokens set.
 */
#include "host/core/session/session_state.h"

#include <cstring>
#include <string>

namespace {
SessionState* active_session = nullptr;
}  // namespace

void PanelVariables::CopyTo(VariableToken token, FLOAT64* destination) {
  // Recorded even for a token never set, which reads as 0.0 and still counts as refreshed.
  refreshed_.insert(token);
  const auto found = values_.find(token);
  const FLOAT64 zero = 0.0;
  std::memcpy(destination, found == values_.end() ? &zero : &found->second, sizeof(FLOAT64));
}

std::string PanelVariables::UnrefreshedNote() const {
  std::string unread;
  size_t count = 0;
  // With 5 and 7 set, and 7 and 9 refreshed, the note names token 5 and ends "(refreshed: 7, 9)".
  for (const auto& [token, value] : values_) {
    if (refreshed_.contains(token)) continue;
    unread += (unread.empty() ? "" : ", ") + std::to_string(token);
    ++count;
  }
  if (count == 0) return "";
  std::string refreshed;
  for (const VariableToken token : refreshed_) {
    refreshed += (refreshed.empty() ? "" : ", ") + std::to_string(token);
  }
  return std::string("note: ") + (count == 1 ? "token " : "tokens ") + unread +
         (count == 1 ? " was" : " were") +
         " set but never refreshed during the run, so nothing the gauge showed read " +
         (count == 1 ? "it" : "them") + " (refreshed: " + (refreshed.empty() ? "none" : refreshed) +
         ")";
}

SessionState* ActiveSession() { return active_session; }

void SetActiveSession(SessionState* state) { active_session = state; }
