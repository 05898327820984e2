// Every call the engine makes into a module of the panel, guarded: one
// logged action of one instance, its calls written to the log by instance
// and its events counted; a module that stops the call (a fault, a hang,
// a breach) freezes every instance of its file, and the rest plays on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/core/panel/host_session.h"
#include "host/preview/panel_state.h"

class PanelCalls {
 public:
  PanelCalls(HostSession& session, PanelState& state) : session_(session), state_(state) {}

  // Runs `body` as one logged action of `instance`'s module; a module that
  // stops the call freezes every instance of its file.
  bool Guarded(Instance& instance, const std::string& action, const std::function<void()>& body);
  // One service call (kServicePreUpdate, ...) of `instance`, as an action.
  bool Step(Instance& instance, const std::string& action, uint32_t service);

 private:
  HostSession& session_;
  PanelState& state_;
};
