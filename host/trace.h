// What one scenario action made happen, kept for its expectations and
// printed as it happens, so a run that dies half way still shows how far it
// got.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gauge_records.h"

struct SentEvent {
  HostEventId id;
  uint32_t parameter;
  bool operator==(const SentEvent&) const = default;
};

// One library call of the module, as `expect library` spells it: the call,
// then ":outcome" when the call has one ("LoadLibraryA:loaded").
struct LibraryCall {
  std::string call;
  std::string outcome;
  std::string Spelled() const { return outcome.empty() ? call : call + ":" + outcome; }
  bool operator==(const LibraryCall&) const = default;
};

struct ActionRecord {
  std::vector<VariableToken> refreshes;
  std::vector<SentEvent> events;
  std::vector<LibraryCall> library_calls;
  std::optional<FLOAT64> value;  // of the last value callback
  std::optional<uint32_t> frame;
  std::optional<int32_t> click_result;
};

class Trace {
 public:
  // Starts the record of a new action.
  void BeginAction() { current_ = ActionRecord{}; }
  const ActionRecord& current() const { return current_; }

  void Refresh(VariableToken token);
  void Event(SentEvent event);
  void Library(LibraryCall call, const std::string& line);
  void Value(FLOAT64 value);
  void Frame(uint32_t frame, FLOAT64 value);
  void ClickResult(int32_t result);
  // A line that belongs to no expectation (the host's own doings).
  void Note(const std::string& line);

 private:
  ActionRecord current_;
};

// The one trace of this process's run.
Trace& RunTrace();
