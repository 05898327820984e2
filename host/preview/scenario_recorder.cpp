/*
 * Builds the text of a scenario line by line while a recording is on. Begin resets the lines and
 * the table of last written bits, the other calls append to them, and Finish joins the lines and
 * ends the recording. Outside a recording the appending calls leave no trace, since Line drops
 * what it is given.
 */
#include "host/preview/scenario_recorder.h"

#include <bit>
#include <cmath>

#include "host/core/text/value_text.h"

std::string ScenarioValue(double value) {
  return std::isfinite(value) ? ShortestDecimal(value) : BitPattern(value);
}

void ScenarioRecorder::Begin(const std::string& panel_shown,
                             const std::map<uint32_t, double>& values) {
  lines_ = {"# Recorded in gaugehost preview" +
                (panel_shown.empty() ? std::string() : " of " + panel_shown) + ".",
            "# Every module loaded afresh, then what the page did, with what it showed.",
            "preinit"};
  recorded_bits_.clear();
  for (const auto& [token, value] : values) {
    // Compared as bits, so -0 is written (its sign bit is set) and only +0 is left out. A +0 still
    // enters the table, so a later Set of +0 to that token adds no line.
    const auto bits = std::bit_cast<uint64_t>(value);
    recorded_bits_[token] = bits;
    if (bits != 0) lines_.push_back("set " + std::to_string(token) + " " + ScenarioValue(value));
  }
  recording_ = true;
}

std::string ScenarioRecorder::Finish() {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  lines_.clear();
  recording_ = false;
  return text;
}

void ScenarioRecorder::Set(uint32_t token, double value) {
  if (!recording_) return;
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto known = recorded_bits_.find(token);
  if (known != recorded_bits_.end() && known->second == bits) return;
  recorded_bits_[token] = bits;
  Line("set " + std::to_string(token) + " " + ScenarioValue(value));
}

void ScenarioRecorder::Click(int32_t x, int32_t y, const std::string& flags_hex) {
  Line("click " + std::to_string(x) + " " + std::to_string(y) + " " + flags_hex);
}

void ScenarioRecorder::Outcome(uint32_t number, std::optional<double> value,
                               std::optional<int32_t> frame, std::optional<int32_t> result,
                               const std::vector<std::string>& events) {
  const std::string who = "expect #" + std::to_string(number) + " ";
  if (value) {
    Line(who + "value " + ScenarioValue(*value));
    if (frame) Line(who + "frame " + std::to_string(*frame));
  }
  if (result) Line(who + "result " + std::to_string(*result));
  // An instance that sent nothing gets "events none", so its silence is an expectation too.
  std::string sent;
  for (const std::string& event : events) sent += " " + event;
  Line(who + "events" + (sent.empty() ? " none" : sent));
}
