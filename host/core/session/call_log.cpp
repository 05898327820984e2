#include "host/core/session/call_log.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/core/session/session_reports.h"
#include "host/core/text/value_text.h"

std::string ModuleCall::Spelled() const {
  switch (kind) {
    case CallKind::kLibrary:
      return *outcome == '\0' ? std::string(name) : std::string(name) + ":" + outcome;
    case CallKind::kTerminateSounds:
      return "TerminateSounds";
    case CallKind::kRefresh:
      return "RefreshVariable:" + std::to_string(number);
    case CallKind::kEvent:
      return "TriggerEvent:" + HexNumber(number) + ":" + std::to_string(parameter);
  }
  return "?";
}

std::string ModuleCall::TraceLine(std::string_view argument, std::string_view note) const {
  std::string line;
  switch (kind) {
    case CallKind::kLibrary:
      line = std::string(name) + " ";
      line += argument;
      if (*outcome != '\0') line += std::string(" -> ") + outcome;
      break;
    case CallKind::kTerminateSounds:
      line = "TerminateSounds";
      break;
    case CallKind::kRefresh:
      line = "RefreshVariable " + std::to_string(number);
      break;
    case CallKind::kEvent:
      line = "TriggerEvent " + HexNumber(number) + " " + std::to_string(parameter);
      break;
  }
  line += note;
  return line;
}

bool ModuleCall::operator==(const ModuleCall& other) const {
  return kind == other.kind && std::strcmp(name, other.name) == 0 &&
         std::strcmp(outcome, other.outcome) == 0 && number == other.number &&
         parameter == other.parameter && instance == other.instance;
}

std::vector<VariableToken> ActionRecord::Refreshes() const {
  std::vector<VariableToken> tokens;
  for (const ModuleCall& call : calls) {
    if (call.kind == CallKind::kRefresh) tokens.push_back(call.number);
  }
  return tokens;
}

std::vector<SentEvent> ActionRecord::Events() const {
  std::vector<SentEvent> events;
  for (const ModuleCall& call : calls) {
    if (call.kind == CallKind::kEvent) events.push_back({call.number, call.parameter});
  }
  return events;
}

std::vector<ModuleCall> ActionRecord::LibraryCalls() const {
  std::vector<ModuleCall> library;
  for (const ModuleCall& call : calls) {
    if (call.kind == CallKind::kLibrary || call.kind == CallKind::kTerminateSounds) {
      library.push_back(call);
    }
  }
  return library;
}

void SetUpHostOutput() {
  constexpr size_t kTraceBuffer = size_t{1} << 16;
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IOFBF, kTraceBuffer);
}

void PrintLine(const std::string& text) {
  const std::string line = text + "\n";
  if (ReportOutput(OutputStream::kOut, line)) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintFormatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  va_start(arguments, format);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.resize(static_cast<size_t>(std::max(length, 0)));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  PrintLine(text);
}

void PrintErrorLine(const std::string& text) {
  const std::string line = text + "\n";
  if (ReportOutput(OutputStream::kError, line)) return;
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void CallLog::Print(const std::string& line) const {
  if (!printing_) return;
  if (instance_tags_ && acting_tag_ != nullptr) {
    PrintLine("    " + *acting_tag_ + " " + line);
  } else {
    PrintLine("    " + line);
  }
}

void CallLog::Call(ModuleCall call, std::string_view argument, std::string_view note) {
  call.instance = acting_instance_;
  current_.calls.push_back(call);
  if (printing_) Print(call.TraceLine(argument, note));
}

void CallLog::Value(FLOAT64 value) {
  current_.value = value;
  if (printing_) Print("value " + ShortestDecimal(value) + " (" + BitPattern(value) + ")");
}

void CallLog::Frame(uint32_t frame, FLOAT64 value) {
  current_.value = value;
  current_.frame = frame;
  if (printing_) {
    Print("frame " + std::to_string(frame) + " (value " + ShortestDecimal(value) + " " +
          BitPattern(value) + ")");
  }
}

void CallLog::ClickResult(int32_t result) {
  current_.click_result = result;
  if (printing_) Print("click result " + std::to_string(result));
}

void CallLog::Note(const std::string& line) { Print(line); }

std::string EventText(const SentEvent& event) {
  return HexNumber(event.id) + ":" + std::to_string(event.parameter);
}
