// Everything a module did during one host action, in the order it did it,
// traced as it happens. Every command reads what a module did from here:
// `run` judges its expectations against it, the fuzzer compares it with the
// reference model. A host session holds one (session_state.h); on a panel
// every instance's calls go into it, each with the instance it was for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gauge_records.h"

enum class CallKind : uint8_t {
  kLibrary,          // LoadLibraryA, GetModuleHandleA, GetProcAddress, FreeLibrary
  kTerminateSounds,  // GaugeSound's entry, reached through GetProcAddress
  kRefresh,          // host panel slot 40, RefreshVariable
  kEvent,            // host panel slot 36, TriggerEvent
};

// One call the module made, with its argument and its outcome: a compact
// record (ids, numbers, static names), made on every call; the trace's line
// for it is made only where it is printed (CallLog::Call).
struct ModuleCall {
  CallKind kind = CallKind::kLibrary;
  const char* name = "";     // the library service; "" for the other kinds
  const char* outcome = "";  // "loaded", "found" or "null" where the service returns one
  uint32_t number = 0;       // the token refreshed, or the event sent
  uint32_t parameter = 0;    // of an event
  // The instance the host was acting for when the module made the call
  // (CallLog::ActFor); 0 when it acted for the module as a whole.
  uint32_t instance = 0;

  // `service` and `outcome` are static texts.
  static ModuleCall Library(const char* service, const char* outcome) {
    return {CallKind::kLibrary, service, outcome, 0, 0, 0};
  }
  static ModuleCall TerminateSounds() { return {CallKind::kTerminateSounds, "", "", 0, 0, 0}; }
  static ModuleCall Refresh(VariableToken token) {
    return {CallKind::kRefresh, "", "", token, 0, 0};
  }
  static ModuleCall Event(HostEventId event, uint32_t parameter) {
    return {CallKind::kEvent, "", "", event, parameter, 0};
  }

  // As scenarios write it: "GetModuleHandleA:found", "FreeLibrary",
  // "TerminateSounds", "RefreshVariable:700", "TriggerEvent:0x10210:0".
  std::string Spelled() const;
  // As the trace prints it, with what the module passed (`argument`, a
  // library call's) and what the host adds (`note`): "GetModuleHandleA
  // GaugeSound -> found", "RefreshVariable 700", "TriggerEvent 0x10210 0".
  std::string TraceLine(std::string_view argument, std::string_view note) const;
  bool operator==(const ModuleCall& other) const;
};

struct SentEvent {
  HostEventId id;
  uint32_t parameter;
  bool operator==(const SentEvent&) const = default;
};

// What one host action (a scenario line, a fuzzer step) made happen.
struct ActionRecord {
  std::vector<ModuleCall> calls;  // every call of the module, in order
  std::optional<FLOAT64> value;   // the last value callback's result
  std::optional<uint32_t> frame;  // the frame the last icon shows
  std::optional<int32_t> click_result;

  // The calls of one kind, in order: what `expect refresh`, `expect events`
  // and `expect library` look at. Library calls include TerminateSounds.
  std::vector<VariableToken> Refreshes() const;
  std::vector<SentEvent> Events() const;
  std::vector<ModuleCall> LibraryCalls() const;

  // Empty again, keeping the room its calls took: an update makes the same
  // calls every time.
  void Clear() {
    calls.clear();
    value.reset();
    frame.reset();
    click_result.reset();
  }
};

class CallLog {
 public:
  // Starts the record of a new action.
  void BeginAction() { current_.Clear(); }
  const ActionRecord& current() const { return current_; }

  // Records the call; while printing, prints its trace line
  // (ModuleCall::TraceLine), made only then.
  void Call(ModuleCall call, std::string_view argument = {}, std::string_view note = {});
  void Value(FLOAT64 value);
  void Frame(uint32_t frame, FLOAT64 value);
  void ClickResult(int32_t result);
  // A line that belongs to no expectation (the host's own doings).
  void Note(const std::string& line);

  // The instance the host acts for from now on: its number (0: none, the
  // module as a whole) and how messages name it ("#2 KD_71_RPM_1"; null
  // for none). Every call recorded carries the number; while instance tags
  // are on, every line printed starts with the name.
  void ActFor(uint32_t instance, const std::string* tag) {
    acting_instance_ = instance;
    acting_tag_ = tag;
  }
  uint32_t acting_instance() const { return acting_instance_; }
  const std::string* acting_tag() const { return acting_tag_; }
  // Off by default: a single gauge's trace names no instance.
  void SetInstanceTags(bool tags) { instance_tags_ = tags; }

  // Off: nothing is printed, everything is still recorded. The fuzzer and
  // the bench make millions of calls; printing them would cost more than
  // the calls.
  void SetPrinting(bool printing) { printing_ = printing; }
  bool printing() const { return printing_; }

 private:
  void Print(const std::string& line) const;

  ActionRecord current_;
  bool printing_ = true;
  uint32_t acting_instance_ = 0;
  const std::string* acting_tag_ = nullptr;
  bool instance_tags_ = false;
};

// Sets up the host's output, first thing in main: stdout and stderr in
// binary mode, so that every line ends in LF alone (Wine's text mode also
// costs about a millisecond a write to a device such as /dev/null), and
// stdout in one large buffer. The buffer goes out when it fills, at exit
// and wherever the host stops early or writes to stderr (ExitHost, the
// fault report, the error paths all flush stdout first), so that a run that
// dies half way still shows how far it got, in order.
void SetUpHostOutput();

// Puts `text` and a newline into stdout's buffer. printf does not do for a
// long output: the mingw printf writes with fputc, and Wine's fputc writes
// the buffer out at every newline whatever setvbuf asked for. In a worker
// process (worker_channel.h) the line goes into the channel instead, where
// the supervisor reads it even if the worker dies next.
void PrintLine(const std::string& text);
// The same on stderr, after everything printed on stdout so far.
void PrintErrorLine(const std::string& text);
// PrintLine of a printf format; a newline ending `format` is the line's end.
__attribute__((format(gnu_printf, 1, 2))) void PrintFormatted(const char* format, ...);

// "a b c", or "none" for an empty list.
template <class T, class Show>
std::string ListText(const std::vector<T>& items, Show show) {
  if (items.empty()) return "none";
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : " ") + show(item);
  return text;
}

std::string EventText(const SentEvent& event);  // "0x10210:0"
