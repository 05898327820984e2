/*
 * Keeps one log for the whole program, which Record appends to in call order while recording is
 * on. Described renders that same log through Describe, one line per entry.
 */
#include "tests/native/call_log.h"

#include <cstdio>
#include <utility>

namespace call_log {
namespace {

struct Log {
  std::vector<Call> calls;
  bool recording = true;
};
Log log;

const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::kRefreshVariable:
      return "RefreshVariable";
    case CallKind::kTriggerEvent:
      return "TriggerEvent";
    case CallKind::kLoadLibraryA:
      return "LoadLibraryA";
    case CallKind::kGetModuleHandleA:
      return "GetModuleHandleA";
    case CallKind::kGetProcAddress:
      return "GetProcAddress";
    case CallKind::kFreeLibrary:
      return "FreeLibrary";
    case CallKind::kTerminateSounds:
      return "TerminateSounds";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "?";
}

}  // namespace

bool IsLibraryCall(const Call& call) {
  return call.kind != CallKind::kRefreshVariable && call.kind != CallKind::kTriggerEvent;
}

std::string Describe(const Call& call) {
  std::string line = KindName(call.kind);
  if (call.kind == CallKind::kRefreshVariable) return line + " " + std::to_string(call.number);
  if (call.kind == CallKind::kTriggerEvent) {
    // The longest id, "0xFFFFFFFF", takes 11 bytes with its terminator.
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", unsigned(call.number));
    return line + " " + id + " " + std::to_string(call.argument);
  }
  // Empty parts are left out: a release reads "FreeLibrary -> released", TerminateSounds its bare
  // name.
  if (!call.name.empty()) line += " " + call.name;
  if (!call.result.empty()) line += " -> " + call.result;
  return line;
}

void PrintTo(const Call& call, std::ostream* out) { *out << Describe(call); }

void Record(Call call) {
  if (log.recording) log.calls.push_back(std::move(call));
}

// This is the live log, so a later Record or Clear can invalidate references to its entries; copy
// one to keep it.
const std::vector<Call>& Calls() { return log.calls; }

std::vector<std::string> Described() {
  std::vector<std::string> lines;
  for (const Call& call : log.calls) lines.push_back(Describe(call));
  return lines;
}

// A fresh Log also has recording on, which undoes SetRecording(false).
void Clear() { log = Log(); }

void SetRecording(bool on) { log.recording = on; }

}  // namespace call_log
