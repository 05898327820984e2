// Which module the host is calling into and why, so that whatever the module
// does meanwhile (host calls, library calls, a fault) is put down to it.
#pragma once

#include <string>

class Module;

class CallScope {
 public:
  CallScope(Module& module, std::string activity);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Module* previous_module_;
  std::string previous_activity_;
};

// Null outside every call into a module.
Module* CalledModule();

// The module broke the host binding in a way the host cannot carry on from:
// prints "error: FILE: problem" and ends the process with exit code 1. Safe
// to call from code the module called, since it never returns there.
[[noreturn]] void FailInsideModule(const std::string& problem);

// A fault inside a module's code ends the process with one line naming the
// module and what the host was doing, not with a crash dialog.
void InstallFaultReport();

// Ends the process with `code` once everything printed so far is out.
[[noreturn]] void ExitHost(int code);
