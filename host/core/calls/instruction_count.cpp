#include "host/core/calls/instruction_count.h"

#include <windows.h>

namespace instruction_count_detail {
bool armed = false;
}  // namespace instruction_count_detail

namespace {

constexpr DWORD kTrapFlag = 0x100;
constexpr uint8_t kBreakpointByte = 0xCC;
// Host instructions between StepIntoNextCall and the first instruction in
// the image: a handful. Past this the call went somewhere else.
constexpr uint32_t kMaxStepsBeforeEntry = 64;

enum class Phase : uint32_t {
  kIdle,      // not armed, or armed and waiting for StepIntoNextCall
  kEntering,  // TF set, host instructions up to the call
  kCounting,  // TF set, inside the image
  kOutside,   // TF clear, outside code running, breakpoint at its return
  kEnded,     // TF clear, the count is final
};

struct CountState {
  uintptr_t image_begin = 0;
  uintptr_t image_end = 0;
  DWORD thread = 0;
  Phase phase = Phase::kIdle;
  uint64_t instructions = 0;
  uint32_t calls_out = 0;
  uint32_t steps_before_entry = 0;
  CountEnd end = CountEnd::kNotEntered;
  uintptr_t last_counted = 0;  // address of the image instruction counted last
  uintptr_t breakpoint = 0;    // 0 when none is planted
  uint8_t breakpoint_saved_byte = 0;
};

CountState state;
bool handler_installed = false;

bool InImage(uintptr_t address) {
  return address >= state.image_begin && address < state.image_end;
}

// One byte of code, written with the page made writable for the moment.
bool WriteCodeByte(uintptr_t address, uint8_t value, uint8_t* previous) {
  void* const cell = reinterpret_cast<void*>(address);
  DWORD protection = 0;
  if (!VirtualProtect(cell, 1, PAGE_EXECUTE_READWRITE, &protection)) return false;
  volatile uint8_t* const byte = reinterpret_cast<volatile uint8_t*>(address);
  if (previous != nullptr) *previous = *byte;
  *byte = value;
  DWORD ignored = 0;
  VirtualProtect(cell, 1, protection, &ignored);
  FlushInstructionCache(GetCurrentProcess(), cell, 1);
  return true;
}

void RemoveBreakpoint() {
  if (state.breakpoint == 0) return;
  WriteCodeByte(state.breakpoint, state.breakpoint_saved_byte, nullptr);
  state.breakpoint = 0;
}

// The instruction at `address` (in the image, so readable) is a near return.
bool IsReturn(uintptr_t address) {
  const auto* code = reinterpret_cast<const uint8_t*>(address);
  if (code[0] == 0xC3 || code[0] == 0xC2) return true;
  return code[0] == 0xF3 && address + 1 < state.image_end && code[1] == 0xC3;
}

void Count(uintptr_t address) {
  ++state.instructions;
  state.last_counted = address;
}

void End(CountEnd end, CONTEXT* context) {
  state.phase = Phase::kEnded;
  state.end = end;
  context->EFlags &= ~kTrapFlag;
}

// A trap at `eip` outside the image, after the image instruction at
// state.last_counted ran.
void LeftImage(CONTEXT* context) {
  if (IsReturn(state.last_counted)) return End(CountEnd::kReturned, context);
  const uintptr_t return_address = *reinterpret_cast<const uintptr_t*>(context->Esp);
  if (!InImage(return_address)) return End(CountEnd::kJumpedOut, context);
  if (!WriteCodeByte(return_address, kBreakpointByte, &state.breakpoint_saved_byte)) {
    return End(CountEnd::kNotFinished, context);
  }
  state.breakpoint = return_address;
  state.phase = Phase::kOutside;
  context->EFlags &= ~kTrapFlag;
}

LONG OnSingleStep(CONTEXT* context) {
  const uintptr_t eip = context->Eip;
  if (InImage(eip)) {
    state.phase = Phase::kCounting;
    Count(eip);
    context->EFlags |= kTrapFlag;
  } else if (state.phase == Phase::kCounting) {
    LeftImage(context);
  } else if (++state.steps_before_entry > kMaxStepsBeforeEntry) {
    End(CountEnd::kNotEntered, context);
  } else {
    context->EFlags |= kTrapFlag;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

// EIP is on the int3 or just after it, as the system chooses to report it;
// the exception address is the int3.
bool AtBreakpoint(const EXCEPTION_RECORD* record, const CONTEXT* context) {
  const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  return address == state.breakpoint || context->Eip == state.breakpoint ||
         context->Eip == state.breakpoint + 1;
}

LONG OnBreakpoint(CONTEXT* context) {
  const uintptr_t return_address = state.breakpoint;
  RemoveBreakpoint();
  ++state.calls_out;
  context->Eip = return_address;
  state.phase = Phase::kCounting;
  Count(return_address);
  context->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  if (!instruction_count_detail::armed || GetCurrentThreadId() != state.thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  CONTEXT* context = exception->ContextRecord;
  const bool stepping = state.phase == Phase::kEntering || state.phase == Phase::kCounting;
  if (record->ExceptionCode == EXCEPTION_SINGLE_STEP && stepping) return OnSingleStep(context);
  // The trap after Disarm's own popf: TF was still set when it began.
  if (record->ExceptionCode == EXCEPTION_SINGLE_STEP && state.phase == Phase::kEnded) {
    context->EFlags &= ~kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == EXCEPTION_BREAKPOINT && state.phase == Phase::kOutside &&
      AtBreakpoint(record, context)) {
    return OnBreakpoint(context);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void ArmInstructionCount(uintptr_t image_begin, uintptr_t image_end) {
  // A count never disarmed must not keep its breakpoint.
  if (instruction_count_detail::armed) DisarmInstructionCount();
  if (!handler_installed) {
    // First in line: a single step must not reach any other handler.
    AddVectoredExceptionHandler(1, OnException);
    handler_installed = true;
  }
  state = CountState{};
  state.image_begin = image_begin;
  state.image_end = image_end;
  state.thread = GetCurrentThreadId();
  instruction_count_detail::armed = true;
}

InstructionCount DisarmInstructionCount() {
  CountEnd end = state.end;
  if (state.phase == Phase::kOutside || state.phase == Phase::kCounting) {
    end = CountEnd::kNotFinished;
  } else if (state.phase != Phase::kEnded) {
    end = CountEnd::kNotEntered;
  }
  // TF is clear once a count has ended; it is still set after a call that
  // never reached the image. Ended first, so that the one trap the popf
  // below still raises (TF was set when it began) is only cleared.
  state.phase = Phase::kEnded;
  asm volatile("pushfl; andl $~0x100, (%%esp); popfl" ::: "memory", "cc");
  instruction_count_detail::armed = false;
  RemoveBreakpoint();
  const InstructionCount count = {
      .instructions = state.instructions, .calls_out = state.calls_out, .end = end};
  state = CountState{};
  return count;
}

namespace instruction_count_detail {

void BeginStepping() {
  // Once per Arm, and only where the handler will claim the traps.
  if (state.phase != Phase::kIdle || GetCurrentThreadId() != state.thread) return;
  state.phase = Phase::kEntering;
  asm volatile("pushfl; orl $0x100, (%%esp); popfl" ::: "memory", "cc");
}

}  // namespace instruction_count_detail
