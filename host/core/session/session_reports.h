// What the session reports while it runs, handed up to whoever carries it:
// in a worker process the worker layer installs its channel here
// (worker_channel.cpp), so the session never knows the channel. With
// nothing installed, lines go to the process's own stdout and stderr and the
// calls' begins and ends go nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// kEngine: a byte stream of a command's own (the preview's frames, log and
// replies), framed by that command.
enum class OutputStream : uint32_t { kOut = 0, kError = 1, kEngine = 2 };

struct SessionReports {
  // Takes one record of output; false when it was not taken.
  bool (*write)(OutputStream stream, std::string_view bytes) = nullptr;
  // Before and after every call into a module.
  void (*call_begins)(const std::string& module, const std::string& action) = nullptr;
  void (*call_ends)() = nullptr;
  // Threads the modules started that are still running.
  void (*module_threads)(uint32_t running) = nullptr;
  // The process's own end: the exit code it decided, just before it ends.
  void (*verdict)(int code) = nullptr;
  // What the session saw, for whoever carries it to judge (packed fields,
  // packed_fields.h); false when it was not taken.
  bool (*answer)(std::string_view packed) = nullptr;
};

// Set once, as the process starts to carry a session's reports elsewhere.
void InstallSessionReports(const SessionReports& reports);

// Each a no-op (write: false) until reports are installed.
bool ReportOutput(OutputStream stream, std::string_view bytes);
void ReportCallBegins(const std::string& module, const std::string& action);
void ReportCallEnds();
void ReportModuleThreads(uint32_t running);
void ReportVerdict(int code);
bool ReportAnswer(std::string_view packed);
