/*
 * Adds what an action causes to the current record, then prints it. Refreshes, events and library
 * calls accumulate in order, while value, frame and click result keep only the latest. Notes are
 * printed but not recorded.
 */
#include "host/trace.h"

#include <cstdio>

#include "host/value_text.h"

namespace {
void Print(const std::string& line) {
  std::printf("    %s\n", line.c_str());
  // Flushed per line, because text still buffered is lost if the process is terminated.
  std::fflush(stdout);
}
}  // namespace

Trace& RunTrace() {
  static Trace trace;
  return trace;
}

void Trace::Refresh(VariableToken token) {
  current_.refreshes.push_back(token);
  Print("RefreshVariable " + std::to_string(token));
}

void Trace::Event(SentEvent event) {
  current_.events.push_back(event);
  Print("TriggerEvent " + HexNumber(event.id) + " " + std::to_string(event.parameter));
}

void Trace::Library(LibraryCall call, const std::string& line) {
  current_.library_calls.push_back(std::move(call));
  Print(line);
}

void Trace::Value(FLOAT64 value) {
  current_.value = value;
  Print("value " + ShortestDecimal(value) + " (" + BitPattern(value) + ")");
}

void Trace::Frame(uint32_t frame, FLOAT64 value) {
  // A frame sets the value too, replacing what an earlier Value call stored.
  current_.value = value;
  current_.frame = frame;
  Print("frame " + std::to_string(frame) + " (value " + ShortestDecimal(value) + " " +
        BitPattern(value) + ")");
}

void Trace::ClickResult(int32_t result) {
  current_.click_result = result;
  Print("click result " + std::to_string(result));
}

void Trace::Note(const std::string& line) { Print(line); }
