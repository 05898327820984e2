#include "host/core/calls/fault_catch.h"

#include <windows.h>

#include <cstdio>

#include "host/core/calls/guarded_call.h"
#include "host/core/calls/instruction_count.h"

namespace {

constexpr size_t kPage = 4096;
// Stack kept below the guard page for handling an overflow.
constexpr size_t kOverflowReserve = 64 * 1024;
bool installed = false;

// The bottom of the thread's stack reservation and the lowest committed
// page the system counts as stack, as the 32-bit TEB keeps them.
char* StackBottom() {
  char* bottom;
  asm("movl %%fs:0xE0C, %0" : "=r"(bottom));
  return bottom;
}
void SetStackLimit(char* limit) { asm volatile("movl %0, %%fs:0x8" ::"r"(limit) : "memory"); }

// The guard page kOverflowReserve above the bottom, and the stack limit just
// above it, as the system keeps them while a stack grows. Only where that
// page is committed (Wine commits the whole stack); a system that commits
// the stack as it grows keeps its own guard page.
void PlaceGuardPage() {
  char* const guard = StackBottom() + kOverflowReserve;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(guard, &region, sizeof region) == 0 || region.State != MEM_COMMIT) return;
  DWORD previous = 0;
  if (!VirtualProtect(guard, kPage, PAGE_READWRITE | PAGE_GUARD, &previous)) return;
  SetStackLimit(guard + kPage);
}

bool IsFault(DWORD code) {
  switch (code) {
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
    case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return true;
    default:
      // The system's error codes; an application's own have bit 29 set.
      return (code & 0xF0000000) == 0xC0000000;
  }
}

bool InsideSomeImage(uintptr_t address) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
    return false;
  }
  return region.State == MEM_COMMIT && region.Type == MEM_IMAGE;
}

void Record(GuardedCallFrame* frame, const EXCEPTION_RECORD* record) {
  // An exception raised while another was handled, or one that cannot be
  // continued and was, stands for that first one: its code is what the
  // module did.
  while ((record->ExceptionCode == EXCEPTION_NONCONTINUABLE_EXCEPTION ||
          record->ExceptionCode == EXCEPTION_INVALID_DISPOSITION) &&
         record->ExceptionRecord != nullptr) {
    record = record->ExceptionRecord;
  }
  frame->exception_code = record->ExceptionCode;
  frame->exception_address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  const bool access =
      record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2;
  frame->access_kind = access ? static_cast<uint32_t>(record->ExceptionInformation[0]) : 0;
  frame->access_address = access ? record->ExceptionInformation[1] : 0;
}

// fs:[0], the thread's exception handler chain as it is now.
uint32_t HandlerChain() {
  uint32_t head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

// Little stack: on an overflow this runs on what the guarantee left.
LONG CALLBACK CatchModuleFault(EXCEPTION_POINTERS* exception) {
  GuardedCallFrame* const frame = guarded_call_in_flight.frame;
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  if (GetCurrentThreadId() != guarded_call_in_flight.thread) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* const record = exception->ExceptionRecord;
  const DWORD code = record->ExceptionCode;
  if (code != kStackOverflow) {
    // An exception of the module's own raising (an application's code, a
    // C++ throw) that no handler of its own waits for would end the
    // process past the host's report (a filter of the module's, say): with
    // the handler chain as the host left it, it is the module's fault too.
    if (!IsFault(code)) {
      return HandlerChain() == frame->host_exception_list && EndCallWithException(exception)
                 ? EXCEPTION_CONTINUE_EXECUTION
                 : EXCEPTION_CONTINUE_SEARCH;
    }
    if (code == EXCEPTION_SINGLE_STEP && instruction_count_detail::armed) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    if (!InGuardedImage(*frame, address) && InsideSomeImage(address)) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
  }
  return EndCallWithException(exception) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

const char* ExceptionName(uint32_t code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case kStackOverflow:
      return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "divide by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "integer overflow";
    case EXCEPTION_BREAKPOINT:
      return "breakpoint";
    case EXCEPTION_SINGLE_STEP:
      return "single step";
    case EXCEPTION_GUARD_PAGE:
      return "guard page";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "misaligned data";
    case EXCEPTION_IN_PAGE_ERROR:
      return "in-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "array bounds exceeded";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
      return "floating-point denormal operand";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "floating-point divide by zero";
    case EXCEPTION_FLT_INEXACT_RESULT:
      return "floating-point inexact result";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "floating-point invalid operation";
    case EXCEPTION_FLT_OVERFLOW:
      return "floating-point overflow";
    case EXCEPTION_FLT_STACK_CHECK:
      return "floating-point stack check";
    case EXCEPTION_FLT_UNDERFLOW:
      return "floating-point underflow";
    case 0xC00002B4:
      return "floating-point faults";
    case 0xC00002B5:
      return "floating-point traps";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
      return "noncontinuable exception";
    case EXCEPTION_INVALID_DISPOSITION:
      return "invalid disposition";
    default:
      return nullptr;
  }
}

}  // namespace

void InstallFaultCatch() {
  if (!installed) {
    // Last among the vectored handlers: the instruction count's comes first.
    AddVectoredExceptionHandler(0, CatchModuleFault);
    guarded_call_in_flight.thread = GetCurrentThreadId();
    installed = true;
  }
  ULONG guarantee = kOverflowReserve;
  SetThreadStackGuarantee(&guarantee);
  PlaceGuardPage();
}

void RearmStackGuard() { PlaceGuardPage(); }

bool EndCallWithException(EXCEPTION_POINTERS* exception) {
  GuardedCallFrame* const frame = guarded_call_in_flight.frame;
  if (frame == nullptr || GetCurrentThreadId() != guarded_call_in_flight.thread) return false;
  if (!RedirectToResume(exception->ContextRecord, *frame)) return false;
  Record(frame, exception->ExceptionRecord);
  frame->stop = CallStop::kFault;
  // One that cannot be continued is not: the call is left from here.
  if ((exception->ExceptionRecord->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0) {
    AbandonGuardedCall(frame);
  }
  return true;
}

std::string ExceptionText(uint32_t code, uint32_t access_kind, uintptr_t access_address) {
  char text[96];
  const char* name = ExceptionName(code);
  if (code == EXCEPTION_ACCESS_VIOLATION) {
    const char* access = access_kind == 1 ? "writing" : access_kind == 8 ? "executing" : "reading";
    std::snprintf(text, sizeof text, "exception 0x%08X, access violation %s 0x%08X",
                  static_cast<unsigned>(code), access, static_cast<unsigned>(access_address));
  } else if (name != nullptr) {
    std::snprintf(text, sizeof text, "exception 0x%08X, %s", static_cast<unsigned>(code), name);
  } else {
    std::snprintf(text, sizeof text, "exception 0x%08X", static_cast<unsigned>(code));
  }
  return text;
}
