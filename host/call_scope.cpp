/*
 * Keeps track of which module the host is inside, and doing what, in two file-wide variables that
 * CallScope sets and restores. The fault filter and FailInsideModule read them to put one error
 * line down to the right module, then leave through ExitHost. The filter works only once
 * InstallFaultReport has run.
 */
#include "host/call_scope.h"

#include <windows.h>

#include <cstdio>

#include "host/module.h"

namespace {
Module* called_module = nullptr;
std::string called_activity;

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  const auto code = static_cast<unsigned>(exception->ExceptionRecord->ExceptionCode);
  std::fflush(stdout);
  if (called_module != nullptr) {
    std::fprintf(stderr, "error: %s: the module faulted (exception 0x%08X) during %s\n",
                 called_module->path().c_str(), code, called_activity.c_str());
  } else {
    std::fprintf(stderr, "error: gaugehost faulted (exception 0x%08X) outside every module\n",
                 code);
  }
  ExitHost(1);
}
}  // namespace

// The outer call's values are kept in this object, so scopes must end in reverse order of their
// start for a nested call to hand blame back to the outer module.
CallScope::CallScope(Module& module, std::string activity)
    : previous_module_(called_module), previous_activity_(std::move(called_activity)) {
  called_module = &module;
  called_activity = std::move(activity);
}

CallScope::~CallScope() {
  called_module = previous_module_;
  called_activity = std::move(previous_activity_);
}

Module* CalledModule() { return called_module; }

void FailInsideModule(const std::string& problem) {
  std::fflush(stdout);
  const std::string file = called_module != nullptr ? called_module->path() : "gaugehost";
  std::fprintf(stderr, "error: %s: %s\n", file.c_str(), problem.c_str());
  ExitHost(1);
}

void InstallFaultReport() {
  // No system dialog for a library that cannot be loaded or a fault.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ReportFault);
}

void ExitHost(int code) {
  // TerminateProcess does not flush stdio buffers, so text still held there would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  // The modules' own teardown is not part of any scenario.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}
