// Record on the page: what the designer does, from a fresh load of every
// module, written down as a scenario that `run` replays (the sets, clicks
// and updates, each with what every instance showed and sent), and at the
// end the file beside the panel that holds it. The scenario's text is
// ScenarioRecorder's; this part feeds it from the panel's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/panel_gauge.h"
#include "host/preview/panel_state.h"
#include "host/preview/preview_engine.h"
#include "host/preview/scenario_recorder.h"

class EngineRecording {
 public:
  explicit EngineRecording(PanelState& state) : state_(state) {}

  bool recording() const { return recorder_.recording(); }
  // Begins, every module just loaded afresh: the panel named, and a set of
  // each value set so far.
  void Begin();
  // Ends: the scenario, and the file it goes to beside the panel file (or
  // the first module), named by the time, for the supervisor to write.
  ActionReply Finish();

  void Set(VariableToken token, double value) { recorder_.Set(token, value); }
  void Update() { recorder_.Update(); }
  void Click(int32_t x, int32_t y, const std::string& flags_hex) {
    recorder_.Click(x, y, flags_hex);
  }
  // What `instance` did in the action just recorded: its last element's
  // value and frame (`updates`; none for a click), a click handler's
  // `result`, and the events it sent.
  void Outcome(const Instance& instance, const std::vector<ElementUpdate>* updates,
               std::optional<int32_t> result);

 private:
  PanelState& state_;
  ScenarioRecorder recorder_;
};
