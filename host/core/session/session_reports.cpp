/*
 * Passes each session report to a function pointer in one process-wide record, testing that
 * pointer first, so a carrier may supply just some of them.
 */
#include "host/core/session/session_reports.h"

namespace {

// The process's one carrier: a worker process has one channel.
SessionReports installed;

}  // namespace

// Copies the whole record over the old one, so a pointer left null in `reports` also drops the
// function installed before it.
void InstallSessionReports(const SessionReports& reports) { installed = reports; }

bool ReportOutput(OutputStream stream, std::string_view bytes) {
  return installed.write != nullptr && installed.write(stream, bytes);
}

void ReportCallBegins(const std::string& module, const std::string& action) {
  if (installed.call_begins != nullptr) installed.call_begins(module, action);
}

void ReportCallEnds() {
  if (installed.call_ends != nullptr) installed.call_ends();
}

void ReportModuleThreads(uint32_t running) {
  if (installed.module_threads != nullptr) installed.module_threads(running);
}

void ReportVerdict(int code) {
  if (installed.verdict != nullptr) installed.verdict(code);
}

bool ReportAnswer(std::string_view packed) {
  return installed.answer != nullptr && installed.answer(packed);
}
