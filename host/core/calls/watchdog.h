// Ends a call into a module that does not return within the time limit.
//
// A thread of its own wakes every 100 ms and looks at the call in flight
// (guarded_call.h): the guard bumps a sequence number before every call, so
// the only cost per call is that store and the frame pointer's. When the
// same call has been in flight for the limit, the watchdog suspends the
// guarded thread; if it is running the module's own code, its context is
// pointed at GuardedCall's resume point (frame stop kHang) and the host
// reports the hang as it reports a fault. A thread that is not in the
// module's code (waiting in the system, say) is looked at again for a
// second; if it never is, the watchdog reports the hang itself, with that
// thread held, through the report it was started with (the call guard's
// ReportHangAndExit), which ends the process.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kDefaultCallTimeLimitMilliseconds = 5000;

// Starts the watchdog for calls made by the calling thread; 0 starts none.
// To be called before the first module is loaded: a thread started later
// would be announced to every module loaded before it. `report_hang`
// prints the hang's line and ends the process; it must not return.
void StartWatchdog(uint32_t limit_milliseconds, void (*report_hang)());

// The watchdog's own thread, 0 when none runs.
unsigned long WatchdogThreadId();

// The limit in the words of the messages: "5 s", "0.25 s".
std::string CallTimeLimitText();
std::string CallTimeLimitText(uint32_t limit_milliseconds);
