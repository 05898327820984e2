#include "host/core/call_guard.h"

#include <windows.h>

#include <cstdio>

#include "host/core/host_error.h"
#include "host/core/instruction_count.h"
#include "host/core/value_text.h"

namespace {

CallTarget* called_module = nullptr;
const std::string* called_activity = nullptr;
InstructionTally* instruction_tally = nullptr;

// Which module the host is inside and why, for as long as one call lasts;
// calls nest when a module's code reaches the host, which calls no module.
// While a tally is set, the one call made in the scope is counted.
class CallScope {
 public:
  CallScope(CallTarget& target, const std::string& activity)
      : previous_module_(called_module), previous_activity_(called_activity) {
    called_module = &target;
    called_activity = &activity;
    if (instruction_tally != nullptr) {
      ArmInstructionCount(target.image.base(), target.image.base() + target.image.size());
    }
  }
  ~CallScope() {
    if (instruction_tally != nullptr) {
      const InstructionCount count = DisarmInstructionCount();
      instruction_tally->instructions += count.instructions;
      ++instruction_tally->calls;
      if (count.end != CountEnd::kReturned) ++instruction_tally->incomplete;
    }
    called_module = previous_module_;
    called_activity = previous_activity_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallTarget* previous_module_;
  const std::string* previous_activity_;
};

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  const auto code = static_cast<unsigned>(exception->ExceptionRecord->ExceptionCode);
  std::fflush(stdout);
  if (called_module != nullptr) {
    std::fprintf(stderr, "error: %s: the module faulted (exception 0x%08X) during %s\n",
                 called_module->path.c_str(), code, called_activity->c_str());
  } else {
    std::fprintf(stderr, "error: gaugehost faulted (exception 0x%08X) outside every module\n",
                 code);
  }
  ExitHost(1);
}

// Each guarded call keeps the stack pointer it had before the call and
// compares it afterwards. The alloca keeps every local of the frame on the
// frame pointer, so a callee that leaves the stack wrong cannot derail the
// frame before we look, and the epilogue restores the stack pointer.
#define HOST_STACK_GUARD_BEGIN()                    \
  volatile uint32_t guard_bytes = 16;               \
  void* guard_area = __builtin_alloca(guard_bytes); \
  asm volatile("" ::"r"(guard_area));               \
  uintptr_t stack_before, stack_after;              \
  asm volatile("movl %%esp, %0" : "=r"(stack_before)::"memory")
#define HOST_STACK_GUARD_END()                                  \
  asm volatile("movl %%esp, %0" : "=r"(stack_after)::"memory"); \
  *stack_error = static_cast<int32_t>(stack_after - stack_before)

__attribute__((noinline)) void GuardedRoutine(ModuleRoutineFn routine, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  StepIntoNextCall();
  routine();
  HOST_STACK_GUARD_END();
}

__attribute__((noinline)) void GuardedService(ServiceHandlerFn handler,
                                              const GaugeDefinition* gauge, uint32_t service_id,
                                              int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  StepIntoNextCall();
  handler(gauge, service_id, nullptr);
  HOST_STACK_GUARD_END();
}

__attribute__((noinline)) FLOAT64 GuardedValue(ValueCallbackFn callback,
                                               const ElementHeader* element, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  StepIntoNextCall();
  const FLOAT64 value = callback(element);
  HOST_STACK_GUARD_END();
  return value;
}

__attribute__((noinline)) int32_t GuardedClick(ClickHandlerFn handler, const PixelPoint* point,
                                               uint32_t mouse_flags, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  StepIntoNextCall();
  const int32_t result = handler(point, mouse_flags);
  HOST_STACK_GUARD_END();
  return result;
}

void RequireCode(const CallTarget& target, uintptr_t address, const std::string& what) {
  if (!target.image.IsCode(address)) {
    throw HostError(target.path, what + " " + HexNumber(address) + " is not code of the module");
  }
}

void RequireStackKept(int32_t stack_error, const std::string& callee, int32_t argument_bytes) {
  if (stack_error == 0) return;
  const std::string rule = "; it must remove its own " + std::to_string(argument_bytes) +
                           " bytes of arguments (stdcall)";
  if (stack_error < 0) {
    FailInsideModule(callee + " left " + std::to_string(-stack_error) + " bytes on the stack" +
                     rule);
  }
  FailInsideModule(callee + " removed " + std::to_string(stack_error) +
                   " bytes too many from the stack" + rule);
}

}  // namespace

void CallRoutine(CallTarget& target, uintptr_t routine, const std::string& activity) {
  RequireCode(target, routine, activity);
  CallScope scope(target, activity);
  int32_t stack_error = 0;
  GuardedRoutine(reinterpret_cast<ModuleRoutineFn>(routine), &stack_error);
  RequireStackKept(stack_error, activity, 0);
}

void CallService(CallTarget& target, uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                 const std::string& activity) {
  RequireCode(target, handler, "the service handler");
  CallScope scope(target, activity);
  int32_t stack_error = 0;
  GuardedService(reinterpret_cast<ServiceHandlerFn>(handler),
                 reinterpret_cast<const GaugeDefinition*>(gauge), service_id, &stack_error);
  RequireStackKept(stack_error, "the service handler", 12);
}

FLOAT64 CallValue(CallTarget& target, uintptr_t callback, uintptr_t element,
                  const std::string& activity) {
  RequireCode(target, callback, "the value callback");
  CallScope scope(target, activity);
  int32_t stack_error = 0;
  const FLOAT64 value = GuardedValue(reinterpret_cast<ValueCallbackFn>(callback),
                                     reinterpret_cast<const ElementHeader*>(element), &stack_error);
  RequireStackKept(stack_error, "the value callback", 4);
  return value;
}

int32_t CallClick(CallTarget& target, uintptr_t handler, const PixelPoint& point,
                  uint32_t mouse_flags, const std::string& activity) {
  RequireCode(target, handler, "the click handler");
  CallScope scope(target, activity);
  int32_t stack_error = 0;
  const int32_t result =
      GuardedClick(reinterpret_cast<ClickHandlerFn>(handler), &point, mouse_flags, &stack_error);
  RequireStackKept(stack_error, "the click handler", 8);
  return result;
}

void SetInstructionTally(InstructionTally* tally) { instruction_tally = tally; }

CallTarget* CalledModule() { return called_module; }

void FailInsideModule(const std::string& problem) {
  std::fflush(stdout);
  const std::string file = called_module != nullptr ? called_module->path : "gaugehost";
  std::fprintf(stderr, "error: %s: %s\n", file.c_str(), problem.c_str());
  ExitHost(1);
}

void InstallFaultReport() {
  // No system dialog for a library that cannot be loaded or a fault.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ReportFault);
}

void ExitHost(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The modules' own teardown is not part of any scenario.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}
