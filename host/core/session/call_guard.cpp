#include "host/core/session/call_guard.h"

// tlhelp32.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/core/calls/call_contract.h"
#include "host/core/calls/fault_catch.h"
#include "host/core/calls/guarded_call.h"
#include "host/core/calls/host_image_guard.h"
#include "host/core/calls/instruction_count.h"
#include "host/core/calls/panel_table_zone.h"
#include "host/core/calls/watchdog.h"
#include "host/core/loading/image_memory.h"
#include "host/core/session/call_log.h"
#include "host/core/session/session_reports.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

// What the guard knows of the process as a whole, beyond any one session:
// the images loaded under the guard and not given back (unloaded at the
// worker's end; where a module's code lies, to name the culprit of a fault
// or a call on any thread), the threads modules started (each the module's
// in whose call it was started, wherever its code runs), and whether a
// module stopped a call (its code is then left for good). Process-wide as
// the images and threads are: a module's thread outlives the session that
// called it, and the loader's thread callback has no session to ask.
struct GuardedImage {
  std::string path;
  HMODULE handle;
  uintptr_t begin;
  uintptr_t end;
};
// A thread that started once a module was loaded: the module it is put down
// to (empty until known) and where it started.
struct ModuleThread {
  DWORD id;
  std::string path;
  uintptr_t start;
};
// A guarded image unloaded behind the host's back during the call in
// flight, for that call's end to name.
struct UnloadSeen {
  std::string path;
  bool seen = false;
};
struct ProcessGuard {
  std::vector<GuardedImage> images;
  // Images given back, still where a late thread of theirs may run.
  std::vector<GuardedImage> gone;
  std::vector<ModuleThread> threads;
  // The threads are put down from every thread (the loader's callback on
  // each new one, CreateThread where a module calls it) and read by the
  // host's: one at a time.
  CRITICAL_SECTION threads_lock;
  // The image the host itself is unloading (FreeGuarded), and one a module
  // unloaded meanwhile.
  HMODULE freeing = nullptr;
  UnloadSeen unloaded;
  // The process heap's lock where the system keeps it (null: not found).
  const RTL_CRITICAL_SECTION* heap_lock = nullptr;
  bool module_stopped = false;
  GuardCheckFigures checks;
  bool timing_checks = false;

  ProcessGuard() { InitializeCriticalSection(&threads_lock); }
};
ProcessGuard& Process() {
  static ProcessGuard process;
  return process;
}

class ThreadsHeld {
 public:
  ThreadsHeld() { EnterCriticalSection(&Process().threads_lock); }
  ~ThreadsHeld() { LeaveCriticalSection(&Process().threads_lock); }
  ThreadsHeld(const ThreadsHeld&) = delete;
  ThreadsHeld& operator=(const ThreadsHeld&) = delete;
};

const GuardedImage* ImageHolding(uintptr_t address) {
  for (const GuardedImage& image : Process().images) {
    if (address >= image.begin && address < image.end) return &image;
  }
  for (auto image = Process().gone.rbegin(); image != Process().gone.rend(); ++image) {
    if (address >= image->begin && address < image->end) return &*image;
  }
  return nullptr;
}

// The module a thread is put down to, or null for none known.
const std::string* ThreadCulprit(const ModuleThread& thread) {
  if (!thread.path.empty()) return &thread.path;
  const GuardedImage* image = ImageHolding(thread.start);
  return image != nullptr ? &image->path : nullptr;
}

bool ModuleThreadRunning() {
  const ThreadsHeld held;
  for (const ModuleThread& thread : Process().threads) {
    if (ThreadCulprit(thread) != nullptr) return true;
  }
  return false;
}

const CallTarget* CalledTarget() {
  const SessionState* const session = ActiveSession();
  return session != nullptr ? session->call.target : nullptr;
}

// Room for the host to go on: 64 MiB of address space in one piece.
bool RoomLeft() {
  constexpr SIZE_T kRoomTheHostNeeds = SIZE_T{64} << 20;
  void* room = VirtualAlloc(nullptr, kRoomTheHostNeeds, MEM_RESERVE, PAGE_NOACCESS);
  if (room == nullptr) return false;
  VirtualFree(room, 0, MEM_RELEASE);
  return true;
}

constexpr char kAddressSpaceUsedUp[] =
    "the module used up the process's address space (not 64 MiB left in one piece)";

// The module loaded last, for what can only be put down to the modules.
std::string LastModule() {
  return !Process().images.empty() ? Process().images.back().path
         : !Process().gone.empty() ? Process().gone.back().path
                                   : "gaugehost";
}

// The module this thread, one a module started, is put down to; null for
// a thread of none.
const std::string* OwnerOfThisThread() {
  // A copy: the list may change under another thread meanwhile.
  thread_local std::string owner;
  const ThreadsHeld held;
  for (const ModuleThread& thread : Process().threads) {
    if (thread.id != GetCurrentThreadId()) continue;
    const std::string* culprit = ThreadCulprit(thread);
    if (culprit == nullptr) return nullptr;
    owner = *culprit;
    return &owner;
  }
  return nullptr;
}

// Whose doing a fault or call at `address` on this thread is: on a thread a
// module started, that module's, wherever the code lies; else the module
// whose image holds it, else the module the host's thread is calling; null
// for the host's own.
const std::string* CulpritOf(uintptr_t address) {
  if (const std::string* owner = OwnerOfThisThread()) return owner;
  if (const GuardedImage* image = ImageHolding(address)) return &image->path;
  if (CalledTarget() != nullptr && GetCurrentThreadId() == guarded_call_in_flight.thread) {
    return &CalledTarget()->path;
  }
  return nullptr;
}

// The module whose doing a new thread is, asked as it is made: on the host's
// thread, the module it is calling; on a module's thread, that thread's
// module; else the module whose image holds where it starts.
std::string CreatorOfThread(uintptr_t start) {
  if (GetCurrentThreadId() == guarded_call_in_flight.thread && CalledTarget() != nullptr) {
    return CalledTarget()->path;
  }
  if (const std::string* owner = OwnerOfThisThread()) return *owner;
  const GuardedImage* image = ImageHolding(start);
  return image != nullptr ? image->path : "";
}

// Puts thread `id` down to `path` (empty: not known yet); a thread put down
// already keeps its module. The count of them, for the supervisor.
uint32_t PutThreadDown(DWORD id, const std::string& path, uintptr_t start) {
  const ThreadsHeld held;
  for (ModuleThread& thread : Process().threads) {
    if (thread.id != id) continue;
    if (thread.path.empty()) thread.path = path;
    if (thread.start == 0) thread.start = start;
    return static_cast<uint32_t>(Process().threads.size());
  }
  Process().threads.push_back({id, path, start});
  return static_cast<uint32_t>(Process().threads.size());
}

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
    ReportCallBegins(target.path, activity);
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
    ReportCallEnds();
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
  frame.stack_zone_written = 0;
  return frame;
}

thread_local RecordAtWork* record_at_work = nullptr;

}  // namespace

RecordAtWork::RecordAtWork(const std::string& module, const char* doing, const std::string& record)
    : module_(module), doing_(doing), record_(record), outer_(record_at_work) {
  record_at_work = this;
}

RecordAtWork::~RecordAtWork() { record_at_work = outer_; }

std::string RecordAtWork::FaultLine(const std::string& text) {
  const RecordAtWork* work = record_at_work;
  if (work == nullptr) return "";
  return work->module_ + ": the host faulted (" + text + ") while " + work->doing_ + " " +
         work->record_;
}

namespace {

// Returns the line without "error: ", for the ModuleStopped it goes with.
std::string PrintProblem(const std::string& file, const std::string& problem) {
  PrintErrorLine("error: " + file + ": " + problem);
  return file + ": " + problem;
}

// The call was left without its own return: why, in one line.
[[noreturn]] void ReportStop(const CallTarget& target, const std::string& activity,
                             const GuardedCallFrame& frame) {
  Process().module_stopped = true;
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

struct GuardCheckRow {
  GuardCheck check;
  const char* name;
};
constexpr GuardCheckRow kGuardChecks[kGuardCheckCount] = {
    {GuardCheck::kImportTable, "import table"},     {GuardCheck::kContract, "contract"},
    {GuardCheck::kGuardZones, "guard zones"},       {GuardCheck::kPanelTable, "panel table"},
    {GuardCheck::kModuleThreads, "module threads"}, {GuardCheck::kHeapLock, "heap lock"},
};

// One run of a check, counted, and timed while the bench asks.
class CheckRun {
 public:
  explicit CheckRun(GuardCheck check)
      : index_(static_cast<size_t>(check)), start_(Process().timing_checks ? __rdtsc() : 0) {
    ++Process().checks.runs[index_];
  }
  ~CheckRun() {
    if (Process().timing_checks) Process().checks.cycles[index_] += __rdtsc() - start_;
  }
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

 private:
  size_t index_;
  uint64_t start_;
};

// "the module unloaded FILE (or itself), which the host loaded, WHEN".
std::string UnloadBreach(const std::string& unloaded, const std::string& when) {
  return "the module unloaded " + unloaded + ", which the host loaded," + when;
}

// The guarded image loaded at `library`, or null.
GuardedImage* GuardedImageAt(HMODULE library) {
  for (GuardedImage& image : Process().images) {
    if (image.handle == library) return &image;
  }
  return nullptr;
}

// The loader unloaded the guarded image at `library`: not at the host's own
// FreeLibrary (FreeGuarded), so by a module's, or by a way round the host's.
// On the host's thread, during a call: that call's breach, named as it
// ends (Conclude). On a thread a module started: that module's, and the
// process ends. The image is gone either way, and no call is made into it
// again.
void SeeUnloadBehindTheHost(HMODULE library) {
  GuardedImage* image = GuardedImageAt(library);
  if (image == nullptr || library == Process().freeing) return;
  const std::string path = image->path;
  Process().gone.push_back(*image);
  std::erase_if(Process().images,
                [library](const GuardedImage& kept) { return kept.handle == library; });
  Process().module_stopped = true;
  const bool in_call = guarded_call_in_flight.frame != nullptr &&
                       GetCurrentThreadId() == guarded_call_in_flight.thread;
  if (in_call) {
    Process().unloaded = {.path = path, .seen = true};
    return;
  }
  const std::string* culprit = CulpritOf(0);
  PrintProblem(culprit != nullptr ? *culprit : "gaugehost",
               UnloadBreach(path, culprit != nullptr ? " on a thread of its own" : ""));
  ExitHost(1);
}

// --- the process heap's lock ------------------------------------------------------
// The system's own code (the loader, the C runtime's startup, many a
// service) takes the process heap's lock: a module that leaves it taken
// holds the host's thread at the next of them (from another thread), or
// holds every other thread (from the host's). Where the system keeps the
// lock is found once, by taking it and looking for the critical section that
// names this thread as its owner; after every call it is read, not taken.

const RTL_CRITICAL_SECTION* FindProcessHeapLock() {
  const HANDLE heap = GetProcessHeap();
  MEMORY_BASIC_INFORMATION region{};
  if (heap == nullptr || VirtualQuery(heap, &region, sizeof region) == 0 ||
      region.State != MEM_COMMIT || (region.Protect & (PAGE_READWRITE | PAGE_READONLY)) == 0) {
    return nullptr;
  }
  const auto* begin = static_cast<const uint8_t*>(heap);
  const auto* end = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
  const size_t room = std::min<size_t>(end - begin, size_t{64} << 10);
  const auto owner = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentThreadId()));
  if (!HeapLock(heap)) return nullptr;
  const RTL_CRITICAL_SECTION* found = nullptr;
  for (size_t at = 0; found == nullptr && at + sizeof(RTL_CRITICAL_SECTION) <= room; at += 4) {
    const auto* lock = reinterpret_cast<const RTL_CRITICAL_SECTION*>(begin + at);
    if (lock->OwningThread == owner && lock->RecursionCount == 1 && lock->LockCount >= 0) {
      found = lock;
    }
  }
  HeapUnlock(heap);
  // Taken no more: the same place says so, or it was no lock.
  if (found != nullptr && (found->OwningThread != nullptr || found->RecursionCount != 0)) {
    return nullptr;
  }
  return found;
}

// The thread holding the process heap's lock, or 0; another thread's hold
// is waited out for a moment (the system's own threads take it too).
DWORD HeapLockHolder() {
  const RTL_CRITICAL_SECTION* lock = Process().heap_lock;
  if (lock == nullptr) return 0;
  const auto holder = [lock] {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(lock->OwningThread));
  };
  if (holder() == 0 || holder() == GetCurrentThreadId()) return holder();
  const ULONGLONG until = GetTickCount64() + 200;
  while (holder() != 0 && GetTickCount64() < until) Sleep(1);
  return holder();
}

// After a call: the heap's lock left taken, by the call (on the host's
// thread) or by a thread (a module's own); empty when it is free.
std::string HeapLockBreach(const std::string& activity) {
  const DWORD holder = HeapLockHolder();
  if (holder == 0) return "";
  if (holder == GetCurrentThreadId()) {
    return "the module left the process heap's lock taken (HeapLock) during " + activity;
  }
  return "the module left the process heap's lock held by a thread of its own (thread " +
         std::to_string(holder) + ") during " + activity;
}

std::string ImportTableBreach(const std::string& activity) {
  return "the module overwrote the host's import address table during " + activity;
}

// After GuardedCall: the call's end, its contract, the host's panel table.
void Conclude(const CallTarget& target, const std::string& activity, const GuardedCallFrame& frame,
              const CalledEntry& entry) {
  // First: every call the host makes goes through the table.
  ++Process().checks.calls;
  bool imports_kept = true;
  {
    const CheckRun run(GuardCheck::kImportTable);
    imports_kept = HostImportTableKept();
  }
  // A module the host loaded, unloaded meanwhile: whatever followed (a
  // fault in its code that is gone) is this call's doing.
  std::string unloaded;
  if (Process().unloaded.seen) {
    const std::string& path = Process().unloaded.path;
    unloaded = UnloadBreach(path == target.path ? "itself" : path, " during " + activity);
    Process().unloaded = {};
  }
  if (frame.returned == 0) {
    if (!imports_kept) PrintProblem(target.path, ImportTableBreach(activity));
    if (!unloaded.empty()) PrintProblem(target.path, unloaded);
    ReportStop(target, activity, frame);
  }
  std::vector<std::string> breaches;
  {
    const CheckRun run(GuardCheck::kContract);
    breaches = ContractBreaches(frame, entry, activity);
  }
  if (!unloaded.empty()) breaches.insert(breaches.begin(), std::move(unloaded));
  if (!imports_kept) breaches.push_back(ImportTableBreach(activity));
  if (target.panel_zones != nullptr) {
    const CheckRun run(GuardCheck::kGuardZones);
    if (const char* zone = GuardZoneWrittenAndRefilled(target.panel_zones)) {
      breaches.push_back(std::string("the module wrote into the guard zone ") + zone +
                         " the host's panel table during " + activity);
    }
  }
  if (target.panel_table != nullptr && target.panel_table_as_written != nullptr) {
    const CheckRun run(GuardCheck::kPanelTable);
    const HostPanelTable& as_written = *target.panel_table_as_written;
    std::string overwritten = PanelTableBreach(*target.panel_table, as_written, activity);
    if (!overwritten.empty()) {
      breaches.push_back(std::move(overwritten));
      // The host's own table again, for whatever the host still does.
      std::memcpy(target.panel_table, &as_written, sizeof as_written);
    }
  }
  bool thread_running = false;
  {
    const CheckRun run(GuardCheck::kModuleThreads);
    thread_running = ModuleThreadRunning();
  }
  if (thread_running) {
    breaches.push_back("the module left a thread of its own running during " + activity);
  }
  std::string heap_held;
  {
    const CheckRun run(GuardCheck::kHeapLock);
    heap_held = HeapLockBreach(activity);
  }
  if (!heap_held.empty()) breaches.push_back(std::move(heap_held));
  if (breaches.empty()) return;
  Process().module_stopped = true;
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
  Process().module_stopped = true;
  if (frame == nullptr || frame->host_esp == 0 || session == nullptr ||
      GetCurrentThreadId() != guarded_call_in_flight.thread) {
    const std::string* culprit = CulpritOf(0);
    PrintProblem(culprit != nullptr ? *culprit : "gaugehost", problem);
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
  ReportVerdict(1);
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
  const bool shutting_down = shutdown_in_progress != nullptr && shutdown_in_progress();
  if (reason == kDllUnloaded && shutting_down && EndingWhileCalled()) ReportEndedAtShutdown();
  if (reason == kDllUnloaded && !shutting_down) {
    SeeUnloadBehindTheHost(static_cast<HMODULE>(library->base));
  }
}

uintptr_t ThreadStart() {
  using QueryThreadFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryThreadFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll"), "NtQueryInformationThread")));
  constexpr ULONG kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
  uintptr_t start = 0;
  if (query != nullptr) query(GetCurrentThread(), kStartAddress, &start, sizeof start, nullptr);
  return start;
}

// Every thread's start and end pass here (under the loader's lock); the
// process's end too. Windows calls an executable's TLS callbacks as the
// process ends (Wine 8.0 does not; the DLL notification above covers it
// there).
void NTAPI OnThreadOrProcess(void*, DWORD reason, void*) {
  if (reason == DLL_PROCESS_DETACH && EndingWhileCalled()) ReportEndedAtShutdown();
  if (reason == DLL_THREAD_ATTACH) {
    const uintptr_t start = ThreadStart();
    // A thread made through the host's CreateThread is put down already.
    // Else: the module being called as it starts (it started it, wherever
    // its code lies), else the module whose image holds its start.
    const GuardedImage* image = ImageHolding(start);
    const std::string* path = CalledTarget() != nullptr ? &CalledTarget()->path
                              : image != nullptr        ? &image->path
                                                        : nullptr;
    // Put down to a module when one is known now; else kept with its start,
    // which may lie in an image still being loaded.
    const bool loaded_any = !Process().images.empty() || !Process().gone.empty();
    if (path != nullptr || loaded_any) {
      ReportModuleThreads(PutThreadDown(GetCurrentThreadId(), path != nullptr ? *path : "", start));
    }
  }
  if (reason == DLL_THREAD_DETACH) {
    uint32_t running = 0;
    {
      const ThreadsHeld held;
      std::erase_if(Process().threads,
                    [](const ModuleThread& thread) { return thread.id == GetCurrentThreadId(); });
      running = static_cast<uint32_t>(Process().threads.size());
    }
    ReportModuleThreads(running);
  }
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  // Left by the fault catcher (in the host's or the system's code) and by
  // every handler since: the call ends as if the module's code had faulted.
  if (EndCallWithException(exception)) return EXCEPTION_CONTINUE_EXECUTION;
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const bool access =
      record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2;
  const std::string text =
      ExceptionText(record->ExceptionCode, access ? record->ExceptionInformation[0] : 0,
                    access ? record->ExceptionInformation[1] : 0);
  const bool host_thread = GetCurrentThreadId() == guarded_call_in_flight.thread;
  const std::string* culprit = CulpritOf(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
  const std::string during = DuringCalled();
  // The host's own access to a module's image, where the module changed its
  // memory behind the host's back (image_memory.h).
  const GuardedImage* accessed =
      access && culprit == nullptr ? ImageHolding(record->ExceptionInformation[1]) : nullptr;
  if (culprit != nullptr && (!host_thread || during.empty())) {
    // The code it ran may be another module's: said, not blamed.
    const GuardedImage* code = ImageHolding(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    const std::string where =
        code != nullptr && code->path != *culprit ? ", in the code of " + code->path : "";
    PrintProblem(*culprit, "the module faulted (" + text + ") on a thread of its own" + where);
  } else if (accessed != nullptr && during.empty()) {
    PrintProblem(accessed->path,
                 "the module changed the protection of its own memory behind the "
                 "host's back (" +
                     text + ", in its image)");
  } else if (!during.empty()) {
    PrintProblem(CalledFile(), "the module faulted (" + text + ")" + during);
  } else if (!RoomLeft() && LastModule() != "gaugehost") {
    // The host's own code failing for want of memory a module took.
    PrintProblem(LastModule(), kAddressSpaceUsedUp);
  } else if (const std::string line = RecordAtWork::FaultLine(text); !line.empty()) {
    // Led astray by what a module's records hold.
    PrintErrorLine("error: " + line);
  } else {
    PrintErrorLine("error: gaugehost faulted (" + text + ") outside every module");
  }
  ExitHost(1);
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK gaugehost_thread_callback = OnThreadOrProcess;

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
                    void (*on_mapped)(const ImageView& image), bool moved) {
  static const std::string kAtLoad = "its entry point (DllMain) at load";
  static const std::string kAtMovedLoad = "its entry point (DllMain) at the moved load";
  const std::string& kActivity = moved ? kAtMovedLoad : kAtLoad;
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
    AddressSpaceMayHaveChanged();
    session.call.on_mapped = nullptr;
    session.call.loading_frame = nullptr;
    session.call.loading_path = nullptr;
  }
  Conclude(target, kActivity, frame, {.callee = "LoadLibraryA", .argument_bytes = 4});
  const auto library = reinterpret_cast<HMODULE>(frame.left_eax);
  if (library != nullptr) {
    const auto image = ImageView::Of(library);
    const uintptr_t begin = image ? image->base() : frame.image_begin;
    const uintptr_t end = image ? image->base() + image->size() : frame.image_end;
    Process().images.push_back({.path = path, .handle = library, .begin = begin, .end = end});
  }
  SetLastError(error);
  return library;
}

void FreeGuarded(CallTarget& target, HMODULE library) {
  static const std::string kActivity = "its entry point (DllMain) at unload";
  GuardedCallFrame frame =
      Frame(target, reinterpret_cast<uintptr_t>(&FreeLibrary), false, {Word(library)});
  {
    CallScope scope(Session(), target, kActivity, &frame);
    Process().freeing = library;
    GuardedCall(&frame);
    Process().freeing = nullptr;
  }
  AddressSpaceMayHaveChanged();
  const auto given_back =
      std::find_if(Process().images.rbegin(), Process().images.rend(),
                   [library](const GuardedImage& image) { return image.handle == library; });
  if (given_back != Process().images.rend()) {
    Process().gone.push_back(*given_back);
    Process().images.erase(std::next(given_back).base());
  }
  Conclude(target, kActivity, frame, {.callee = "FreeLibrary", .argument_bytes = 4});
}

bool UnloadEveryModule() {
  if (Process().module_stopped) return false;
  while (!Process().images.empty()) {
    const GuardedImage last = Process().images.back();
    CallTarget target{.path = last.path, .image = {}};
    if (const auto image = ImageView::Of(last.handle)) target.image = *image;
    FreeGuarded(target, last.handle);
  }
  return true;
}

bool ModuleStoppedACall() { return Process().module_stopped; }

bool NoModuleLeftLoaded() {
  if (Process().module_stopped) return true;
  bool none = true;
  std::vector<HMODULE> judged;
  // The latest load at a handle is the one that can still be there.
  for (auto image = Process().gone.rbegin(); image != Process().gone.rend(); ++image) {
    if (std::find(judged.begin(), judged.end(), image->handle) != judged.end()) continue;
    judged.push_back(image->handle);
    char name[MAX_PATH];
    if (GetModuleFileNameA(image->handle, name, sizeof name) == 0) continue;
    PrintProblem(image->path,
                 "the module is still loaded after the host's last FreeLibrary (it holds a "
                 "reference of its own), so its entry point at unload would run only as the "
                 "process ends, unwatched");
    none = false;
  }
  if (!none) Process().module_stopped = true;
  return none;
}

const char* GuardCheckName(GuardCheck check) {
  for (const GuardCheckRow& row : kGuardChecks) {
    if (row.check == check) return row.name;
  }
  return "?";
}

const GuardCheckFigures& GuardChecks() { return Process().checks; }

void ResetGuardChecks(bool timing) {
  Process().checks = GuardCheckFigures{};
  Process().timing_checks = timing;
}

bool NoModuleThreadRunning() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  bool none = true;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
        entry.th32ThreadID == guarded_call_in_flight.thread ||
        entry.th32ThreadID == WatchdogThreadId()) {
      continue;
    }
    std::string path = !Process().images.empty() ? Process().images.back().path
                       : !Process().gone.empty() ? Process().gone.back().path
                                                 : "gaugehost";
    {
      const ThreadsHeld held;
      for (const ModuleThread& thread : Process().threads) {
        const std::string* culprit = ThreadCulprit(thread);
        if (thread.id == entry.th32ThreadID && culprit != nullptr) path = *culprit;
      }
    }
    PrintProblem(path, "the module left a thread of its own running (thread " +
                           std::to_string(entry.th32ThreadID) + ") when the host was done");
    none = false;
  }
  CloseHandle(snapshot);
  if (!none) Process().module_stopped = true;
  return none;
}

bool AddressSpaceLeft() {
  if (RoomLeft()) return true;
  Process().module_stopped = true;
  PrintProblem(LastModule(), kAddressSpaceUsedUp);
  return false;
}

void RequireHostThread(const char* service, uintptr_t caller) {
  if (GetCurrentThreadId() == guarded_call_in_flight.thread) return;
  Process().module_stopped = true;
  const std::string* culprit = CulpritOf(caller);
  PrintProblem(culprit != nullptr ? *culprit : "gaugehost",
               std::string("the module called ") + service + " from a thread of its own");
  ExitHost(1);
}

void FailInsideModule(const std::string& problem) { LeaveCall(CallStop::kBrokeBinding, problem); }

void RefuseUnloadOfModule(HMODULE library) {
  const GuardedImage* image = GuardedImageAt(library);
  if (image == nullptr) return;
  const std::string* own = CulpritOf(0);
  const bool itself = own != nullptr && *own == image->path;
  FailInsideModule(std::string("the module called FreeLibrary on ") +
                   (itself ? "itself" : image->path) + ", which the host loaded," + DuringCalled());
}

void ModuleThreadMade(DWORD thread, uintptr_t start) {
  ReportModuleThreads(PutThreadDown(thread, CreatorOfThread(start), start));
}

void ReportModuleEndedProcess(const std::string& how) {
  // Whatever the host's thread is doing meanwhile, the call it is in did
  // not end the process.
  if (guarded_call_in_flight.thread != 0 && GetCurrentThreadId() != guarded_call_in_flight.thread) {
    LeaveCall(CallStop::kEndedProcess,
              "the module ended the process (" + how + ") on a thread of its own");
  }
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
  RememberHostImportTable();
  Process().heap_lock = FindProcessHeapLock();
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
  // The C runtime's streams wait on the process heap's lock: left to a
  // module's thread, the flush would never return (what the host says goes
  // out through its reports, not those streams, in a worker).
  const DWORD heap_holder = HeapLockHolder();
  if (heap_holder == 0 || heap_holder == GetCurrentThreadId()) {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  ReportVerdict(code);
  // The modules' own teardown is not part of any scenario.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}
