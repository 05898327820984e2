// Turns an exception raised by a module's code, while the host calls it,
// into the end of that call: a vectored exception handler records the
// exception in the call's frame and points the thread at the resume point
// of GuardedCall (guarded_call.h), on the host's own stack. It runs before
// any handler the system has on the stack, so a fault in a module's entry
// point is the host's to report, not the loader's to swallow.
//
// Claimed, on the guarded thread while a guarded call is in flight:
//   - a stack overflow, wherever it happened (it leaves too little stack for
//     anything else to run);
//   - any other fault (an access violation, an illegal instruction, a
//     division by zero, a breakpoint, ...) raised at an address inside the
//     called module's image, or outside every image (a jump into data).
// Left to the process's other handlers: exceptions in the host's or the
// system's code (those libraries may handle their own), exceptions that are
// not faults (an application's own codes, debug output), and the single
// steps of the instruction count (instruction_count.h), whose handler comes
// before this one.
//
// The stack: a stack overflow is raised when the stack reaches the page
// marked PAGE_GUARD near its bottom, with only what lies below left for the
// exception to be handled on. Under Wine 8.0 the guard page sits one page
// above the bottom, so the handler gets under 4 KiB, and after the overflow
// no guard page is left: the next overflow meets the no-access bottom page
// and Wine ends the process with exit code 1 and nothing printed ("stack
// overflow ... bytes" goes to its debug channel). ArmStackGuard therefore
// asks the system to keep 64 KiB for handling an overflow
// (SetThreadStackGuarantee) and puts the guard page that far above the
// bottom; RearmStackGuard puts it back after each overflow caught.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Installs the handler (once) for the calling thread's guarded calls, and
// arms that thread's stack guard.
void InstallFaultCatch();

// After a caught stack overflow: the guard page again, so that the next
// overflow is caught too.
void RearmStackGuard();

// Ends the guarded call in flight on this thread with `exception`: its
// frame records it (stop kFault) and the context is pointed at the resume
// point. False when no call of this thread can be resumed.
bool EndCallWithException(EXCEPTION_POINTERS* exception);

// "exception 0xC0000005, access violation writing 0x00000010",
// "exception 0xC00000FD, stack overflow".
std::string ExceptionText(uint32_t code, uint32_t access_kind, uintptr_t access_address);

inline constexpr uint32_t kStackOverflow = 0xC00000FD;
