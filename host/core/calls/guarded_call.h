// The one machine-level call into a module: GuardedCall pushes the
// arguments, calls, and keeps what a caller needs to judge the callee
// afterwards (its registers, flags and floating-point state) and to get its
// own thread back when the callee never returns (a fault, a hang, a call
// that would end the process): its stack pointer, frame pointer and saved
// registers, and a resume point that restores them.
//
// Everything here is per call and cheap: the registers are stored by the
// assembly of the call itself; nothing is compared here. call_guard.cpp
// compares (call_contract.h) and reports.
#pragma once

#include <windows.h>

#include <cstdint>

#include "runtime/gauge_records.h"

// Why a guarded call did not come back by its own return.
enum class CallStop : uint32_t {
  kNone,          // it returned
  kFault,         // an exception in the module's code (fault_catch.h)
  kHang,          // it ran past the time limit (watchdog.h)
  kEndedProcess,  // it called a service that ends the process or thread
  kBrokeBinding,  // it called the host in a way the host cannot carry on from
};

// One call in flight. The fields up to `returned` are read and written by
// the assembly at fixed offsets (checked in guarded_call.cpp).
struct GuardedCallFrame {
  // Set by the caller of GuardedCall.
  uintptr_t target;         // 0   the module's entry, called with `call`
  uint32_t argument_count;  // 4   0 to 3; arguments[0] ends up nearest the return address
  uint32_t arguments[3];    // 8
  uint32_t returns_float;   // 20  1: the callee returns a FLOAT64 in ST(0)
  // Stored at the call: the host's side, to compare with and to resume on.
  uint32_t host_esp;             // 24  before the arguments were pushed; 0 until stored
  uint32_t host_ebp;             // 28
  uint32_t host_ebx;             // 32
  uint32_t host_esi;             // 36
  uint32_t host_edi;             // 40
  uint32_t host_exception_list;  // 44  fs:[0], the thread's exception handler chain
  uint32_t host_mxcsr;           // 48
  uint16_t host_control_word;    // 52  x87
  uint16_t unused;               // 54
  // Stored after a return: what the callee left.
  uint32_t left_esp;             // 56
  uint32_t left_ebp;             // 60
  uint32_t left_ebx;             // 64
  uint32_t left_esi;             // 68
  uint32_t left_edi;             // 72
  uint32_t left_eflags;          // 76
  uint32_t left_eax;             // 80  an integer result
  uint32_t left_exception_list;  // 84
  uint32_t left_mxcsr;           // 88
  // FNSTENV, taken before the result is popped: [0] control word, [1]
  // status word, [2] tag word (each in the low 16 bits).
  uint32_t left_x87_environment[7];  // 92
  FLOAT64 result;                    // 120 popped from ST(0) when returns_float
  uint32_t returned;                 // 128 1 after the callee's own return
  // The segment registers ds, es, fs, gs and ss (low 16 bits of each): the
  // host's at the call (132) and what the callee left (152). The host's are
  // put back before anything else runs after the call.
  uint32_t host_segments[5];  // 132
  uint32_t left_segments[5];  // 152
  // 1 when the callee wrote into the guard zone of the host's stack just
  // above its arguments (kStackGuardZoneBytes of a known pattern there, so
  // that what the host saved above them is out of its reach).
  uint32_t stack_zone_written;  // 172
  // Not touched by the assembly.
  uintptr_t image_begin;  // the called module's image: where its faults are its own
  uintptr_t image_end;
  // Why it did not return, and what the exception was (for kFault).
  CallStop stop;
  uint32_t exception_code;
  uintptr_t exception_address;
  uint32_t access_kind;  // of an access violation: 0 read, 1 write, 8 execute
  uintptr_t access_address;
};

inline constexpr uint32_t kStackGuardZoneBytes = 256;

// What the exception handler and the watchdog need to find the call in
// flight. `frame` is read by the assembly after the callee returns (the
// callee may have clobbered every register).
struct GuardedCallInFlight {
  GuardedCallFrame* volatile frame;  // null between calls
  volatile uint32_t sequence;        // bumped before every call
  DWORD thread;                      // the thread that makes guarded calls
};
extern "C" GuardedCallInFlight guarded_call_in_flight;

// Calls frame->target with its arguments (stdcall: the callee removes them)
// with `frame` in flight. Returns when the callee returned (frame->returned
// is 1, the left_ fields are filled, the host's registers, stack pointer,
// direction flag, x87 control word, MXCSR and exception chain are back) or
// when the call was abandoned (returned is 0, `stop` says why; the x87
// state is also reset). Steps into the call when the instruction count is
// armed (instruction_count.h).
extern "C" void GuardedCall(GuardedCallFrame* frame);

// Points a context of the guarded thread, stopped inside the call, at the
// resume point of GuardedCall with the host's registers, so that on
// continuing GuardedCall returns. False, and the context untouched, before
// the call stored the host's side and once it is over (returned, or
// already stopped). The caller sets frame.stop after it succeeded.
bool RedirectToResume(CONTEXT* context, const GuardedCallFrame& frame);

// From host code the module called, on the guarded thread: leaves the call
// for good and returns from GuardedCall. `frame->stop` must be set first.
extern "C" [[noreturn]] void AbandonGuardedCall(GuardedCallFrame* frame);

inline bool InGuardedImage(const GuardedCallFrame& frame, uintptr_t address) {
  return address >= frame.image_begin && address < frame.image_end;
}
