// One ordered log of every call the gauge code makes out of itself, to the
// host (through the fake host's table) and to the Windows library services
// (through the system stand-in) alike, so that a test sees the order across
// kinds. The per-kind views the tests use (FakeHost::refreshed() and
// events(), standin::Calls()) are projections of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace call_log {

enum class CallKind {
  kRefreshVariable,   // host slot 40; `number` is the token
  kTriggerEvent,      // host slot 36; `number` is the event id, `argument` its parameter
  kLoadLibraryA,      // `name` the library; `result` "loaded" or "null"
  kGetModuleHandleA,  // `name` the library; `result` "found" or "null"
  kGetProcAddress,    // `name` the entry point; `result` "found" or "null"
  kFreeLibrary,       // `result` "released", or "refused" for a reference not held
  kTerminateSounds,   // the sound library's entry point, called by the module
};

struct Call {
  CallKind kind;
  std::string name = "";    // library or entry point; empty for the other kinds
  uint32_t number = 0;      // token refreshed or event id sent; 0 for the other kinds
  uint32_t argument = 0;    // the event's parameter; 0 for the other kinds
  std::string result = "";  // what a library service answered; empty for the others
  bool operator==(const Call&) const = default;
};

// Whether a call is one of the four library services or TerminateSounds.
bool IsLibraryCall(const Call& call);

// One line per call: "RefreshVariable 700", "TriggerEvent 0x10210 0",
// "GetModuleHandleA GaugeSound -> found", "GetProcAddress TerminateSounds
// -> null", "TerminateSounds", "FreeLibrary -> released".
std::string Describe(const Call& call);
void PrintTo(const Call& call, std::ostream* out);

// Appends a call, unless recording is off.
void Record(Call call);

// Every call recorded since the last Clear, in the order made.
const std::vector<Call>& Calls();
// The same, one Describe line each.
std::vector<std::string> Described();

// Empties the log and turns recording on.
void Clear();
// Off for measurements: the log is the test's own heap use, not the gauge
// code's.
void SetRecording(bool on);

}  // namespace call_log
