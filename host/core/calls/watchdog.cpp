/*
 * Polls the call in flight from a second thread and, once one call has lasted for the limit, tries
 * to move the guarded thread to its resume point, reporting the hang itself as a last resort.
 * StartWatchdog sets the limit, the report and the thread handle before it creates the thread that
 * reads them.
 */
#include "host/core/calls/watchdog.h"

#include <windows.h>

#include "host/core/calls/guarded_call.h"

namespace {

constexpr DWORD kTickMilliseconds = 100;
// Looks for the guarded thread inside the module's code this many times,
// this far apart, before reporting from the watchdog's own thread.
constexpr int kRedirectAttempts = 50;
constexpr DWORD kRedirectRetryMilliseconds = 20;

uint32_t limit_milliseconds = 0;
void (*hang_report)() = nullptr;
HANDLE guarded_thread = nullptr;
HANDLE started = nullptr;
DWORD watchdog_thread = 0;

// True once the hung call `sequence` is over: redirected to its resume
// point, or returned meanwhile.
bool TryEnd(uint32_t sequence) {
  if (SuspendThread(guarded_thread) == static_cast<DWORD>(-1)) return false;
  // Looked up again with the thread suspended, since the call may have returned after Watch saw
  // it.
  GuardedCallFrame* const frame = guarded_call_in_flight.frame;
  bool over = frame == nullptr || guarded_call_in_flight.sequence != sequence;
  if (!over) {
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    // Only module code is redirected: a thread pulled out of system code could leave a lock held
    // for good.
    if (GetThreadContext(guarded_thread, &context) && InGuardedImage(*frame, context.Eip) &&
        RedirectToResume(&context, *frame)) {
      over = SetThreadContext(guarded_thread, &context) != 0;
      if (over) frame->stop = CallStop::kHang;
    }
  }
  ResumeThread(guarded_thread);
  return over;
}

void EndHungCall(uint32_t sequence) {
  for (int attempt = 0; attempt < kRedirectAttempts; ++attempt) {
    if (TryEnd(sequence)) return;
    Sleep(kRedirectRetryMilliseconds);
  }
  // Not resumed again, so the thread stays put while the report is made.
  SuspendThread(guarded_thread);
  hang_report();
  ExitProcess(1);
}

DWORD WINAPI Watch(void*) {
  SetEvent(started);
  uint32_t watched = 0;
  ULONGLONG since = 0;
  for (;;) {
    Sleep(kTickMilliseconds);
    const GuardedCallFrame* const frame = guarded_call_in_flight.frame;
    const uint32_t sequence = guarded_call_in_flight.sequence;
    const ULONGLONG now = GetTickCount64();
    // Timing starts at the tick that first sees a call, not at the call itself, so with a limit of
    // 5000 ms a hang is acted on slightly later than that.
    if (frame == nullptr || sequence != watched) {
      watched = frame == nullptr ? 0 : sequence;
      since = now;
      continue;
    }
    if (now - since >= limit_milliseconds) {
      EndHungCall(sequence);
      watched = 0;
    }
  }
}

}  // namespace

void StartWatchdog(uint32_t limit, void (*report_hang)()) {
  limit_milliseconds = limit;
  hang_report = report_hang;
  if (limit == 0 || guarded_thread != nullptr) return;
  // GetCurrentThread returns a pseudo handle that means whichever thread uses it; the watchdog
  // needs a real one to suspend this thread.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &guarded_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Running before anything is loaded: its start needs the loader, which a
  // module's entry point holds while it runs.
  const HANDLE thread = CreateThread(nullptr, 64 * 1024, Watch, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, &watchdog_thread);
  if (thread != nullptr) {
    WaitForSingleObject(started, INFINITE);
    CloseHandle(thread);
  }
}

unsigned long WatchdogThreadId() { return watchdog_thread; }

std::string CallTimeLimitText() { return CallTimeLimitText(limit_milliseconds); }

std::string CallTimeLimitText(uint32_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  uint32_t fraction = milliseconds % 1000;
  if (fraction != 0) {
    // Adding 1000 keeps the leading zeros: 2050 ms has fraction 50, "1050" becomes "050", then
    // "05", giving "2.05 s".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " s";
}
