// The one gate through which the host calls code it does not trust. Every
// call into a module goes through here: the address must be code of the
// module, the callee must remove its own arguments (stdcall), and whatever
// the module does meanwhile (host calls, library calls, a fault) is put down
// to it and to what the host was doing.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/pe_image.h"
#include "runtime/gauge_records.h"

// GaugeSound references the module took (LoadLibraryA that succeeded) and
// gave back (FreeLibrary); a FreeLibrary beyond what it took is a violation.
struct SoundReferences {
  int32_t taken = 0;
  int32_t given_back = 0;
  int32_t violations = 0;
  int32_t held() const { return taken - given_back; }
};

// What the guard knows of the module it calls: how messages name it, its
// image (to judge addresses it hands the host) and its GaugeSound count.
struct CallTarget {
  std::string path;  // as the user wrote it
  ImageView image;
  SoundReferences sound;
};

// Each throws HostError when the address is not code of the target, and
// ends the host (FailInsideModule) when the callee left the stack wrong.
// `activity` says what the host was doing, for every message.
void CallRoutine(CallTarget& target, uintptr_t routine, const std::string& activity);
void CallService(CallTarget& target, uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                 const std::string& activity);
FLOAT64 CallValue(CallTarget& target, uintptr_t callback, uintptr_t element,
                  const std::string& activity);
int32_t CallClick(CallTarget& target, uintptr_t handler, const PixelPoint& point,
                  uint32_t mouse_flags, const std::string& activity);

// Instructions the modules' own code ran, while a tally is set: every call
// into a module is then single-stepped (host/core/instruction_count.h) and
// what ran inside the called module's image is added up. For the bench:
// stepping costs thousands of times the call itself.
struct InstructionTally {
  uint64_t instructions = 0;
  uint64_t calls = 0;
  // Calls whose count did not end with the module's return to the host
  // (it jumped out, or was never entered): their figures are not whole.
  uint64_t incomplete = 0;
};
// Null stops counting.
void SetInstructionTally(InstructionTally* tally);

// The module the host is calling into right now; null outside every call.
CallTarget* CalledModule();

// The module broke the host binding in a way the host cannot carry on from:
// prints "error: FILE: problem" and ends the process with exit code 1. Safe
// to call from code the module called, since it never returns there.
[[noreturn]] void FailInsideModule(const std::string& problem);

// A fault inside a module's code ends the process with one line naming the
// module and what the host was doing, not with a crash dialog.
void InstallFaultReport();

// Ends the process with `code` once everything printed so far is out.
[[noreturn]] void ExitHost(int code);
