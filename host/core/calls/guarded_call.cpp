#include "host/core/calls/guarded_call.h"

#include <cstddef>

#include "host/core/calls/instruction_count.h"

extern "C" {
GuardedCallInFlight guarded_call_in_flight = {.frame = nullptr, .sequence = 0, .thread = 0};
// ds, es, fs, gs, ss: the host's, read back through cs after a call (the
// callee may have left ds unusable), and what the callee left, until the
// frame can be reached again.
uint16_t guarded_call_host_segments[5];
uint16_t guarded_call_left_segments[5];
// The instruction where GuardedCall resumes an abandoned call.
void GuardedCallResume();
}

// The assembly below reads and writes the frame at these offsets.
#define GUARDED_CALL_OFFSET(member, offset) \
  static_assert(offsetof(GuardedCallFrame, member) == offset, #member)
GUARDED_CALL_OFFSET(target, 0);
GUARDED_CALL_OFFSET(argument_count, 4);
GUARDED_CALL_OFFSET(arguments, 8);
GUARDED_CALL_OFFSET(returns_float, 20);
GUARDED_CALL_OFFSET(host_esp, 24);
GUARDED_CALL_OFFSET(host_ebp, 28);
GUARDED_CALL_OFFSET(host_ebx, 32);
GUARDED_CALL_OFFSET(host_esi, 36);
GUARDED_CALL_OFFSET(host_edi, 40);
GUARDED_CALL_OFFSET(host_exception_list, 44);
GUARDED_CALL_OFFSET(host_mxcsr, 48);
GUARDED_CALL_OFFSET(host_control_word, 52);
GUARDED_CALL_OFFSET(left_esp, 56);
GUARDED_CALL_OFFSET(left_ebp, 60);
GUARDED_CALL_OFFSET(left_ebx, 64);
GUARDED_CALL_OFFSET(left_esi, 68);
GUARDED_CALL_OFFSET(left_edi, 72);
GUARDED_CALL_OFFSET(left_eflags, 76);
GUARDED_CALL_OFFSET(left_eax, 80);
GUARDED_CALL_OFFSET(left_exception_list, 84);
GUARDED_CALL_OFFSET(left_mxcsr, 88);
GUARDED_CALL_OFFSET(left_x87_environment, 92);
GUARDED_CALL_OFFSET(result, 120);
GUARDED_CALL_OFFSET(returned, 128);
GUARDED_CALL_OFFSET(host_segments, 132);
GUARDED_CALL_OFFSET(left_segments, 152);
GUARDED_CALL_OFFSET(stack_zone_written, 172);
static_assert(kStackGuardZoneBytes == 256, "the assembly's zone");
#undef GUARDED_CALL_OFFSET
static_assert(offsetof(GuardedCallInFlight, frame) == 0);

// ebx holds the frame up to the call; after it, every register may be the
// callee's, so the frame is found again through guarded_call_in_flight.
// The host's edi, esi, ebx and ebp stay on its own stack above host_esp and
// are popped on both ways out; between them and host_esp lies the stack's
// guard zone (kStackGuardZoneBytes of a pattern), looked at on both ways
// out. Counting instructions (the bench) steps into
// the call: instruction_count_detail::armed and BeginStepping, by their
// C++ names, are what StepIntoNextCall does, here as the last thing before
// the call instruction.
asm(R"(
    .text
    .globl _GuardedCall
    .def _GuardedCall; .scl 2; .type 32; .endef
_GuardedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %ebx
    subl $256, %esp
    movl %esp, %edi
    movl $64, %ecx
    movl $0x6A7E6A7E, %eax
    rep stosl
    movw %ds, 132(%ebx)
    movw %es, 136(%ebx)
    movw %fs, 140(%ebx)
    movw %gs, 144(%ebx)
    movw %ss, 148(%ebx)
    movw %ds, _guarded_call_host_segments
    movw %es, _guarded_call_host_segments+2
    movw %fs, _guarded_call_host_segments+4
    movw %gs, _guarded_call_host_segments+6
    movw %ss, _guarded_call_host_segments+8
    movl %esp, 24(%ebx)
    movl %ebp, 28(%ebx)
    movl %ebx, 32(%ebx)
    movl %esi, 36(%ebx)
    movl %edi, 40(%ebx)
    movl %fs:0, %eax
    movl %eax, 44(%ebx)
    stmxcsr 48(%ebx)
    fnstcw 52(%ebx)
    movl 4(%ebx), %ecx
    jecxz 2f
1:  pushl 4(%ebx,%ecx,4)
    decl %ecx
    jnz 1b
2:  cmpb $0, __ZN24instruction_count_detail5armedE
    je 3f
    call __ZN24instruction_count_detail13BeginSteppingEv
3:  call *(%ebx)
    movl %eax, %edx
    movw %ds, %ax
    movw %cs:_guarded_call_host_segments, %ds
    movw %ax, _guarded_call_left_segments
    movw %es, _guarded_call_left_segments+2
    movw %fs, _guarded_call_left_segments+4
    movw %gs, _guarded_call_left_segments+6
    movw %ss, _guarded_call_left_segments+8
    movw _guarded_call_host_segments+2, %es
    movw _guarded_call_host_segments+4, %fs
    movw _guarded_call_host_segments+6, %gs
    movw _guarded_call_host_segments+8, %ss
    movl %edx, %eax
    movl _guarded_call_in_flight, %ecx
    movl %eax, 80(%ecx)
    movl %esp, 56(%ecx)
    movl %ebp, 60(%ecx)
    movl %ebx, 64(%ecx)
    movl %esi, 68(%ecx)
    movl %edi, 72(%ecx)
    movl 24(%ecx), %esp
    pushfl
    popl 76(%ecx)
    cld
    movl %fs:0, %eax
    movl %eax, 84(%ecx)
    movl 44(%ecx), %eax
    movl %eax, %fs:0
    stmxcsr 88(%ecx)
    ldmxcsr 48(%ecx)
    fnstenv 92(%ecx)
    fldcw 52(%ecx)
    cmpl $0, 20(%ecx)
    je 4f
    fstpl 120(%ecx)
4:  movzwl _guarded_call_left_segments, %eax
    movl %eax, 152(%ecx)
    movzwl _guarded_call_left_segments+2, %eax
    movl %eax, 156(%ecx)
    movzwl _guarded_call_left_segments+4, %eax
    movl %eax, 160(%ecx)
    movzwl _guarded_call_left_segments+6, %eax
    movl %eax, 164(%ecx)
    movzwl _guarded_call_left_segments+8, %eax
    movl %eax, 168(%ecx)
    movl $1, 128(%ecx)
    jmp 5f

    .globl _GuardedCallResume
    .def _GuardedCallResume; .scl 2; .type 32; .endef
_GuardedCallResume:
    # ecx: the frame; esp and ebp: the host's, from the frame.
    movw %cs:_guarded_call_host_segments+8, %ss
    movw %cs:_guarded_call_host_segments, %ds
    movw _guarded_call_host_segments+2, %es
    movw _guarded_call_host_segments+4, %fs
    movw _guarded_call_host_segments+6, %gs
    movl 44(%ecx), %eax
    movl %eax, %fs:0
    cld
    fninit
    fldcw 52(%ecx)
    ldmxcsr 48(%ecx)
5:  movl %ecx, %edx
    movl %esp, %edi
    movl $64, %ecx
    movl $0x6A7E6A7E, %eax
    repe scasl
    je 6f
    movl $1, 172(%edx)
6:  addl $256, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _AbandonGuardedCall
    .def _AbandonGuardedCall; .scl 2; .type 32; .endef
_AbandonGuardedCall:
    movl 4(%esp), %ecx
    movl 24(%ecx), %esp
    movl 28(%ecx), %ebp
    jmp _GuardedCallResume
)");

bool RedirectToResume(CONTEXT* context, const GuardedCallFrame& frame) {
  // Not before the call stored the host's side, nor once it is over.
  if (frame.host_esp == 0 || frame.returned != 0 || frame.stop != CallStop::kNone) return false;
  constexpr DWORD kTrapFlag = 0x100;
  constexpr DWORD kDirectionFlag = 0x400;
  context->Esp = frame.host_esp;
  context->Ebp = frame.host_ebp;
  context->Ecx = reinterpret_cast<uintptr_t>(&frame);
  context->Eip = reinterpret_cast<uintptr_t>(&GuardedCallResume);
  context->EFlags &= ~(kTrapFlag | kDirectionFlag);
  return true;
}
