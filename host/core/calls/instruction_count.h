// Counts the instructions one module's own code executes during one host
// call into it: only instructions at addresses inside the module's image
// [begin, end), not the host's code, not the system libraries, not the host
// functions the module calls.
//
// How: a vectored exception handler and the x86 trap flag (EFLAGS.TF).
//   - Armed, StepIntoNextCall (the last thing a host call guard does before
//     its call instruction) sets TF. The few host instructions up to the
//     call are single-stepped without counting.
//   - From the first single-step trap at an image address on, each trap at
//     an image address counts the instruction about to run there, once.
//   - A trap outside the image after a return (C3, C2 imm16, F3 C3) means
//     the module returned to the host: TF is cleared and counting stops.
//     After anything else, the module called out (through its import table,
//     the host's panel table, a thunk): the return address is at [esp]. If
//     it lies in the image, a one-byte breakpoint (int3) is planted there,
//     TF is cleared and the outside code runs at full speed; the breakpoint
//     exception restores the byte, puts EIP back on the return address
//     (whether or not the system backed it up over the int3), counts the
//     instruction there and sets TF again. A return address outside the
//     image is a jump out of the module for good: counting stops there.
//   - Every other exception, and every exception while not armed, is left
//     to the process's other handlers (EXCEPTION_CONTINUE_SEARCH), so a
//     fault in the module is reported as it always is.
//
// What is counted: one per instruction executed, a rep-prefixed string
// instruction once per repetition (each repetition traps). Code the outside
// functions run inside the image (a callback into the module) runs at full
// speed and is not counted; no module of ours calls back.
//
// One count at a time, on the thread that armed it. Writing the breakpoint
// makes the code page writable for the moment of the write; its protection
// is restored and the instruction cache flushed after each write. Disarming
// removes a breakpoint still planted, so no count leaves one behind.
//
// Under Wine 8.0 (tests/wine: instruction_count.*) single-step and breakpoint
// exceptions reach the vectored handler, and the EFLAGS and EIP it writes
// into the context are honoured on continuing. Wine hands over a single
// step with TF already clear in the context, and a breakpoint with EIP put
// back on the int3; the handler sets both itself, relying on neither. The
// trap after a popf that clears TF still arrives (TF was set when the popf
// began); Disarm expects it.
#pragma once

#include <cstdint>

// How a count ended.
enum class CountEnd : uint32_t {
  // The module returned to the instruction after the host's call: the
  // count is the whole call.
  kReturned,
  // The module left its image by a jump, with no return address into the
  // image on the stack: counted up to the jump.
  kJumpedOut,
  // The stepped call did not reach the image within 64 host instructions
  // (or StepIntoNextCall never ran while armed): nothing was counted.
  kNotEntered,
  // Disarmed while the module had not returned: code it called out to never
  // came back, or the return address could not be marked.
  kNotFinished,
};

// What DisarmInstructionCount reports.
struct InstructionCount {
  uint64_t instructions;  // executed at image addresses during the call
  uint32_t calls_out;     // times the module's code left the image and came back
  CountEnd end;
};

// The next call StepIntoNextCall prepares is counted against the image
// [image_begin, image_end). Installs the exception handler at the first use;
// a count still armed is disarmed first and its figures dropped.
void ArmInstructionCount(uintptr_t image_begin, uintptr_t image_end);

// The count of the call since ArmInstructionCount. Removes a breakpoint that
// is still planted, clears the trap flag of the calling thread, and leaves
// StepIntoNextCall doing nothing until the next Arm.
InstructionCount DisarmInstructionCount();

namespace instruction_count_detail {
// Set between Arm and Disarm; all StepIntoNextCall looks at when not armed.
extern bool armed;
// Sets the trap flag of the calling thread on the way out.
void BeginStepping();
}  // namespace instruction_count_detail

// To be called as the very last thing before the call instruction into the
// module: when armed, the call and everything after it is single-stepped.
// When not armed, one test of a flag.
inline void StepIntoNextCall() {
  if (instruction_count_detail::armed) instruction_count_detail::BeginStepping();
}
