// What the designer did on the page, written down as a scenario that `run`
// replays: the sets, clicks and updates in order, each followed by what
// every instance showed and sent, as expectations. Text only: the engine
// plays the actions and tells the recorder what came of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A value as a scenario writes it: its shortest decimal, or its bits for a
// value that is not finite.
std::string ScenarioValue(double value);

class ScenarioRecorder {
 public:
  bool recording() const { return recording_; }

  // Starts afresh: a heading naming `panel_shown` (empty: no panel), then
  // preinit and a set of every variable in `values` that is not +0.
  void Begin(const std::string& panel_shown, const std::map<uint32_t, double>& values);
  // Its scenario, one line each, and no longer recording.
  std::string Finish();

  // A set, written only when it gives the variable another value than it
  // has in the recording (bit for bit).
  void Set(uint32_t token, double value);
  void Update() { Line("update"); }
  void Click(int32_t x, int32_t y, const std::string& flags_hex);
  // What instance `number` did in the action just written: its last
  // element's value and frame (`value`, `frame`: none when nothing was
  // drawn), a click handler's `result`, and the events it sent (each
  // "EVENT:PARAMETER", in order).
  void Outcome(uint32_t number, std::optional<double> value, std::optional<int32_t> frame,
               std::optional<int32_t> result, const std::vector<std::string>& events);

 private:
  void Line(std::string line) {
    if (recording_) lines_.push_back(std::move(line));
  }

  bool recording_ = false;
  std::vector<std::string> lines_;
  std::map<uint32_t, uint64_t> recorded_bits_;
};
