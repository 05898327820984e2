#include "host/core/call_guard.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/core/call_contract.h"
#include "host/core/fault_catch.h"
#include "host/core/guarded_call.h"
#include "host/core/host_error.h"
#include "host/core/instruction_count.h"
#include "host/core/value_text.h"
#include "host/core/watchdog.h"

namespace {

const char* StopReason(StopKind kind) {
  switch (kind) {
    case StopKind::kFault:
      return "the module faulted";
    case StopKind::kHang:
      return "the module did not return";
    case StopKind::kEndedProcess:
      return "the module ended the process";
    case StopKind::kContract:
      return "the module broke the calling contract";
    case StopKind::kBrokeBinding:
      return "the module broke the host binding";
  }
  return "the module stopped";
}

// The open session; every call into a module is made in one.
SessionState& Session() {
  SessionState* const session = ActiveSession();
  if (session == nullptr) throw std::logic_error("a call into a module outside every host session");
  return *session;
}

// The file the current call's module is, for a message; "gaugehost" when
// the host calls none.
std::string CalledFile() {
  const SessionState* const session = ActiveSession();
  return session != nullptr && session->call.target != nullptr ? session->call.target->path
                                                               : "gaugehost";
}

// " during WHAT", or nothing outside every call.
std::string DuringCalled() {
  const SessionState* const session = ActiveSession();
  return session != nullptr && session->call.activity != nullptr
             ? " during " + *session->call.activity
             : "";
}

// Which module the host is inside and why, for as long as one call lasts;
// calls nest when a module's code reaches the host, which calls no module.
// The frame is in flight for the fault catcher and the watchdog. While the
// session's tally is set, the one call made in the scope is counted.
class CallScope {
 public:
  CallScope(SessionState& session, const CallTarget& target, const std::string& activity,
            GuardedCallFrame* frame)
      : session_(session),
        previous_module_(session.call.target),
        previous_activity_(session.call.activity),
        previous_frame_(guarded_call_in_flight.frame) {
    session.call.target = &target;
    session.call.activity = &activity;
    guarded_call_in_flight.sequence = guarded_call_in_flight.sequence + 1;
    guarded_call_in_flight.frame = frame;
    if (session.instruction_tally != nullptr) {
      ArmInstructionCount(target.image.base(), target.image.base() + target.image.size());
    }
  }
  ~CallScope() {
    if (InstructionTally* const tally = session_.instruction_tally) {
      const InstructionCount count = DisarmInstructionCount();
      tally->instructions += count.instructions;
      ++tally->calls;
      if (count.end != CountEnd::kReturned) ++tally->incomplete;
    }
    guarded_call_in_flight.frame = previous_frame_;
    session_.call.target = previous_module_;
    session_.call.activity = previous_activity_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  SessionState& session_;
  const CallTarget* previous_module_;
  const std::string* previous_activity_;
  GuardedCallFrame* previous_frame_;
};

GuardedCallFrame Frame(const CallTarget& target, uintptr_t entry, bool returns_float,
                       std::initializer_list<uint32_t> arguments) {
  GuardedCallFrame frame;
  frame.target = entry;
  frame.argument_count = static_cast<uint32_t>(arguments.size());
  std::copy(arguments.begin(), arguments.end(), frame.arguments);
  frame.returns_float = returns_float ? 1 : 0;
  frame.host_esp = 0;
  frame.returned = 0;
  frame.image_begin = target.image.base();
  frame.image_end = target.image.base() + target.image.size();
  frame.stop = CallStop::kNone;
  return frame;
}

// Returns the line without "error: ", for the ModuleStopped it goes with.
std::string PrintProblem(const std::string& file, const std::string& problem) {
  std::fflush(stdout);
  std::fprintf(stderr, "error: %s: %s\n", file.c_str(), problem.c_str());
  std::fflush(stderr);
  return file + ": " + problem;
}

// The call was left without its own return: why, in one line.
[[noreturn]] void ReportStop(const CallTarget& target, const std::string& activity,
                             const GuardedCallFrame& frame) {
  switch (frame.stop) {
    case CallStop::kFault:
      if (frame.exception_code == kStackOverflow) RearmStackGuard();
      throw ModuleStopped(
          StopKind::kFault,
          PrintProblem(target.path, "the module faulted (" +
                                        ExceptionText(frame.exception_code, frame.access_kind,
                                                      frame.access_address) +
                                        ") during " + activity));
    case CallStop::kHang:
      throw ModuleStopped(
          StopKind::kHang,
          PrintProblem(target.path, "the module did not return within " + CallTimeLimitText() +
                                        " during " + activity));
    case CallStop::kEndedProcess:
      throw ModuleStopped(
          StopKind::kEndedProcess,
          PrintProblem(target.path, "the module ended the process (" + Session().call.stop_detail +
                                        ") during " + activity));
    case CallStop::kBrokeBinding:
    case CallStop::kNone:
      break;
  }
  throw ModuleStopped(StopKind::kBrokeBinding,
                      PrintProblem(target.path, Session().call.stop_detail));
}

// After GuardedCall: the call's end, its contract, the host's panel table.
void Conclude(const CallTarget& target, const std::string& activity, const GuardedCallFrame& frame,
              const CalledEntry& entry) {
  if (frame.returned == 0) ReportStop(target, activity, frame);
  std::vector<std::string> breaches = ContractBreaches(frame, entry, activity);
  if (target.panel_table != nullptr && target.panel_table_as_written != nullptr) {
    const HostPanelTable& as_written = *target.panel_table_as_written;
    std::string overwritten = PanelTableBreach(*target.panel_table, as_written, activity);
    if (!overwritten.empty()) {
      breaches.push_back(std::move(overwritten));
      // The host's own table again, for whatever the host still does.
      std::memcpy(target.panel_table, &as_written, sizeof as_written);
    }
  }
  if (breaches.empty()) return;
  std::string lines;
  for (const std::string& breach : breaches) {
    lines += (lines.empty() ? "" : "\n") + PrintProblem(target.path, breach);
  }
  throw ModuleStopped(StopKind::kContract, lines);
}

void RequireCode(const CallTarget& target, uintptr_t address, const std::string& what) {
  if (!target.image.IsCode(address)) {
    throw HostError(target.path, what + " " + HexNumber(address) + " is not code of the module");
  }
}

uint32_t Word(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Leaves the call in flight from host code the module called; outside every
// call, or on another thread, ends the process.
[[noreturn]] void LeaveCall(CallStop stop, const std::string& problem) {
  GuardedCallFrame* const frame = guarded_call_in_flight.frame;
  SessionState* const session = ActiveSession();
  if (frame == nullptr || frame->host_esp == 0 || session == nullptr ||
      GetCurrentThreadId() != guarded_call_in_flight.thread) {
    PrintProblem(CalledFile(), problem);
    ExitHost(1);
  }
  session->call.stop_detail = problem;
  frame->stop = stop;
  AbandonGuardedCall(frame);
}

// --- the entry point at load ---------------------------------------------------

struct CountedName {
  USHORT length;  // in bytes
  USHORT capacity;
  const wchar_t* text;
};
// The loader's announcement of a library it mapped (before its entry point
// runs) or unmapped.
struct DllNotification {
  ULONG flags;
  const CountedName* full_name;
  const CountedName* base_name;
  void* base;
  ULONG image_size;
};
constexpr ULONG kDllLoaded = 1;
constexpr ULONG kDllUnloaded = 2;
using DllNotificationFn = void(CALLBACK*)(ULONG, const DllNotification*, void*);
using RegisterDllNotificationFn = LONG(NTAPI*)(ULONG, DllNotificationFn, void*, void**);
using ShutdownInProgressFn = BOOLEAN(NTAPI*)(void);

// Asked once, of the system, when the fault report is installed.
ShutdownInProgressFn shutdown_in_progress = nullptr;

bool SameFile(const CountedName* name, const char* path) {
  if (name == nullptr || name->text == nullptr) return false;
  char text[MAX_PATH * 2];
  const int length = WideCharToMultiByte(CP_ACP, 0, name->text, name->length / 2, text, sizeof text,
                                         nullptr, nullptr);
  return length > 0 && SameNameIgnoringCase(std::string_view(text, length), path);
}

// The last line of defence: the process is ending while the module runs, by
// a way the host does not intercept.
[[noreturn]] void ReportEndedAtShutdown() {
  PrintProblem(CalledFile(), "the module ended the process" + DuringCalled());
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

bool EndingWhileCalled() {
  return guarded_call_in_flight.frame != nullptr &&
         GetCurrentThreadId() == guarded_call_in_flight.thread;
}

void CALLBACK OnDllNotification(ULONG reason, const DllNotification* library, void*) {
  CurrentCall* const call = ActiveSession() != nullptr ? &ActiveSession()->call : nullptr;
  if (reason == kDllLoaded && call != nullptr && call->loading_frame != nullptr &&
      call->loading_frame->image_end == 0 && SameFile(library->full_name, call->loading_path)) {
    const auto base = reinterpret_cast<uintptr_t>(library->base);
    call->loading_frame->image_begin = base;
    call->loading_frame->image_end = base + library->image_size;
    const auto image = ImageView::Of(static_cast<HMODULE>(library->base));
    if (image && call->on_mapped != nullptr) call->on_mapped(*image);
  }
  // Wine announces every library's unloading at the end of the process.
  if (reason == kDllUnloaded && shutdown_in_progress != nullptr && shutdown_in_progress() &&
      EndingWhileCalled()) {
    ReportEndedAtShutdown();
  }
}

// Windows calls an executable's TLS callbacks as the process ends (Wine 8.0
// does not; the DLL notification above covers it there).
void NTAPI OnProcessEnd(void*, DWORD reason, void*) {
  if (reason == DLL_PROCESS_DETACH && EndingWhileCalled()) ReportEndedAtShutdown();
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  // Left by the fault catcher (in the host's or the system's code) and by
  // every handler since: the call ends as if the module's code had faulted.
  if (EndCallWithException(exception)) return EXCEPTION_CONTINUE_EXECUTION;
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const std::string text = ExceptionText(record->ExceptionCode, 0, 0);
  const std::string during = DuringCalled();
  if (!during.empty()) {
    PrintProblem(CalledFile(), "the module faulted (" + text + ")" + during);
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "error: gaugehost faulted (%s) outside every module\n", text.c_str());
  }
  ExitHost(1);
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK gaugehost_process_end_callback = OnProcessEnd;

ModuleStopped::ModuleStopped(StopKind kind, std::string lines)
    : std::runtime_error(StopReason(kind)), kind_(kind), lines_(std::move(lines)) {}

void CallRoutine(CallTarget& target, uintptr_t routine, const std::string& activity) {
  RequireCode(target, routine, activity);
  GuardedCallFrame frame = Frame(target, routine, false, {});
  {
    CallScope scope(Session(), target, activity, &frame);
    GuardedCall(&frame);
  }
  Conclude(target, activity, frame, {.callee = activity.c_str(), .argument_bytes = 0});
}

void CallService(CallTarget& target, uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                 const std::string& activity) {
  RequireCode(target, handler, "the service handler");
  GuardedCallFrame frame = Frame(target, handler, false, {uint32_t(gauge), service_id, 0});
  {
    CallScope scope(Session(), target, activity, &frame);
    GuardedCall(&frame);
  }
  Conclude(target, activity, frame, {.callee = "the service handler", .argument_bytes = 12});
}

FLOAT64 CallValue(CallTarget& target, uintptr_t callback, uintptr_t element,
                  const std::string& activity) {
  RequireCode(target, callback, "the value callback");
  GuardedCallFrame frame = Frame(target, callback, true, {uint32_t(element)});
  {
    CallScope scope(Session(), target, activity, &frame);
    GuardedCall(&frame);
  }
  Conclude(target, activity, frame, {.callee = "the value callback", .argument_bytes = 4});
  return frame.result;
}

int32_t CallClick(CallTarget& target, uintptr_t handler, const PixelPoint& point,
                  uint32_t mouse_flags, const std::string& activity) {
  RequireCode(target, handler, "the click handler");
  GuardedCallFrame frame = Frame(target, handler, false, {Word(&point), mouse_flags});
  {
    CallScope scope(Session(), target, activity, &frame);
    GuardedCall(&frame);
  }
  Conclude(target, activity, frame, {.callee = "the click handler", .argument_bytes = 8});
  return static_cast<int32_t>(frame.left_eax);
}

HMODULE LoadGuarded(const std::string& path, const char* system_path,
                    void (*on_mapped)(const ImageView& image)) {
  static const std::string kActivity = "its entry point (DllMain) at load";
  const CallTarget target{.path = path, .image = {}};
  GuardedCallFrame frame =
      Frame(target, reinterpret_cast<uintptr_t>(&LoadLibraryA), false, {Word(system_path)});
  DWORD error = 0;
  {
    SessionState& session = Session();
    CallScope scope(session, target, kActivity, &frame);
    session.call.loading_path = system_path;
    session.call.loading_frame = &frame;
    session.call.on_mapped = on_mapped;
    GuardedCall(&frame);
    error = GetLastError();
    session.call.on_mapped = nullptr;
    session.call.loading_frame = nullptr;
    session.call.loading_path = nullptr;
  }
  Conclude(target, kActivity, frame, {.callee = "LoadLibraryA", .argument_bytes = 4});
  SetLastError(error);
  return reinterpret_cast<HMODULE>(frame.left_eax);
}

void FreeGuarded(CallTarget& target, HMODULE library) {
  static const std::string kActivity = "its entry point (DllMain) at unload";
  GuardedCallFrame frame =
      Frame(target, reinterpret_cast<uintptr_t>(&FreeLibrary), false, {Word(library)});
  {
    CallScope scope(Session(), target, kActivity, &frame);
    GuardedCall(&frame);
  }
  Conclude(target, kActivity, frame, {.callee = "FreeLibrary", .argument_bytes = 4});
}

void FailInsideModule(const std::string& problem) { LeaveCall(CallStop::kBrokeBinding, problem); }

void ReportModuleEndedProcess(const std::string& how) {
  if (guarded_call_in_flight.frame == nullptr) {
    LeaveCall(CallStop::kEndedProcess,
              "a module ended the process (" + how + ") outside every call into it");
  }
  LeaveCall(CallStop::kEndedProcess, how);
}

void ReportHangAndExit() {
  PrintProblem(CalledFile(),
               "the module did not return within " + CallTimeLimitText() + DuringCalled());
  ExitHost(1);
}

void InstallFaultReport() {
  // No system dialog for a library that cannot be loaded or a fault.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ReportFault);
  InstallFaultCatch();
  const HMODULE ntdll = GetModuleHandleA("ntdll");
  shutdown_in_progress = reinterpret_cast<ShutdownInProgressFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
  const auto register_notification = reinterpret_cast<RegisterDllNotificationFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
  void* cookie = nullptr;
  if (register_notification != nullptr)
    register_notification(0, OnDllNotification, nullptr, &cookie);
}

void ExitHost(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The modules' own teardown is not part of any scenario.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}
