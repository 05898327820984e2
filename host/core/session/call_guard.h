// The one gate through which the host calls code it does not trust. Every
// call into a module goes through here, its entry point at load included:
// the address must be code of the module; the call runs under the fault
// catcher (fault_catch.h) and the watchdog (watchdog.h), with the services
// that end the process intercepted (library_intercept.h); on its return the
// whole calling contract is checked (call_contract.h) and the host's panel
// table compared with what the host wrote. Whatever the module does
// meanwhile (host calls, library calls, a fault) is put down to it and to
// what the host was doing: the open session's current call
// (session_state.h). The units whose code the module reaches (host_panel,
// library_intercept) include the guard, never the other way: a load hands
// its interceptor in (LoadGuarded), a module's table as written comes with
// its CallTarget, and main starts the watchdog with ReportHangAndExit.
//
// When a module stops a call (it faults, does not return in time, ends the
// process, breaks the calling contract or the host binding), the host
// flushes the trace, prints one line "error: FILE: ..." per problem on
// stderr naming what the host was doing, and throws ModuleStopped from the
// call: `run` prints its summary, `check` goes on with the next file, every
// other command ends with exit code 1 (main.cpp). The lines:
//   the module faulted (exception 0xC00000FD, stack overflow) during service 6 (preupdate) at
//     scenario line 4
//   the module did not return within 5 s during the value callback of element 1 at scenario
//     line 3
//   the module ended the process (ExitProcess 0) during the click handler of mouse entry 2 at
//     scenario line 5
//   the module left the direction flag set during the value callback of element 1 at ...
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/core/loading/pe_image.h"
#include "host/core/session/session_state.h"
#include "runtime/gauge_records.h"

// How a module stopped a call, for the command's own report.
enum class StopKind {
  kFault,         // "the module faulted"
  kHang,          // "the module did not return"
  kEndedProcess,  // "the module ended the process"
  kContract,      // "the module broke the calling contract"
  kBrokeBinding,  // "the module broke the host binding"
};

// Thrown from a call the module stopped, once its lines are printed. The
// module's code is left for good; the host's own stack is whole.
class ModuleStopped : public std::runtime_error {
 public:
  ModuleStopped(StopKind kind, std::string lines);
  StopKind kind() const { return kind_; }
  // "the module faulted", ...
  const char* reason() const { return what(); }
  // The lines printed for it, without "error: " ("FILE: the module faulted
  // (...) during WHAT"), one per problem.
  const std::string& lines() const { return lines_; }

 private:
  StopKind kind_;
  std::string lines_;
};

// Each throws HostError when the address is not code of the target, and
// ModuleStopped when the module stopped the call. `activity` says what the
// host was doing, for every message. They run in the open session
// (ActiveSession), whose current call they set for as long as they last.
void CallRoutine(CallTarget& target, uintptr_t routine, const std::string& activity);
void CallService(CallTarget& target, uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                 const std::string& activity);
FLOAT64 CallValue(CallTarget& target, uintptr_t callback, uintptr_t element,
                  const std::string& activity);
int32_t CallClick(CallTarget& target, uintptr_t handler, const PixelPoint& point,
                  uint32_t mouse_flags, const std::string& activity);

// LoadLibraryA(`system_path`) for the module the user named `path`: its
// entry point runs under the guard ("its entry point (DllMain) at load"),
// and `on_mapped` is given the image once the loader has mapped it, before
// the entry point runs (to intercept the services that end the process).
// As LoadLibraryA otherwise (null and the last error when it fails); throws
// ModuleStopped when the module stopped the load.
// `moved`: the load with the first range reserved, said as "its entry point
// (DllMain) at the moved load".
HMODULE LoadGuarded(const std::string& path, const char* system_path,
                    void (*on_mapped)(const ImageView& image), bool moved = false);
// FreeLibrary(`library`) with the target's entry point under the guard ("its
// entry point (DllMain) at unload"); throws ModuleStopped as a call does.
void FreeGuarded(CallTarget& target, HMODULE library);

// FreeGuarded for every load under the guard not yet given back, last
// first; throws ModuleStopped as FreeGuarded does. False, unloading
// nothing, once a module stopped a call (its code is left for good).
bool UnloadEveryModule();
// The host at work on one record of a module between calls (drawing it,
// checking it): a fault of the host's own meanwhile names the module and
// the record ("FILE: the host faulted (...) while drawing element 1
// (needle)"), not "outside every module". Scoped, innermost first, on the
// thread that made it; it holds references, so what it names must outlive
// it.
class RecordAtWork {
 public:
  RecordAtWork(const std::string& module, const char* doing, const std::string& record);
  ~RecordAtWork();
  RecordAtWork(const RecordAtWork&) = delete;
  RecordAtWork& operator=(const RecordAtWork&) = delete;

  // "FILE: the host faulted (TEXT) while DOING RECORD", for the innermost
  // on this thread; empty when there is none.
  static std::string FaultLine(const std::string& text);

 private:
  const std::string& module_;
  const char* doing_;
  const std::string& record_;
  RecordAtWork* outer_;
};

// After the host's last FreeLibrary of every module (UnloadEveryModule): a
// module still in the process holds a reference of its own (it pinned
// itself, or loaded itself again), so its entry point at unload would run
// only as the process ends, past every check. One line each, naming the
// module; true when there is none. Says nothing once a module stopped a
// call (its code is left for good).
bool NoModuleLeftLoaded();
// Before the modules are unloaded at the end: a thread other than the
// host's still running is a module's breach, one line each (blamed on the
// module in whose call it was started, else the one whose image holds its
// start).
// True when there is none.
bool NoModuleThreadRunning();
// Then: room left in the address space for the host to go on (a module can
// take it all); a breach of the module's, one line, when there is not.
bool AddressSpaceLeft();
// Every host service a module calls checks its thread first: called from a
// thread other than the host's (one the module started), it is a breach,
// blamed on the module that started the thread (else the one whose image
// holds `caller`, the return address), and the process ends with exit code
// 1.
void RequireHostThread(const char* service, uintptr_t caller);
bool ModuleStoppedACall();
// A module's FreeLibrary (library_intercept.h) of a module the host loaded
// under the guard, itself or another: refused, and a breach of the module
// that called it (FailInsideModule), never of the one it names. Returns when
// `library` is no such module. One unloaded by a way round the host's
// FreeLibrary is seen as the loader announces it, and is the breach of the
// call in flight (or of the thread's module).
void RefuseUnloadOfModule(HMODULE library);
// A thread a module makes through the host's CreateThread
// (library_intercept.h), before it runs: it belongs to the module in whose
// call it was made (or whose thread made it), wherever `start` lies, so a
// fault on it or a call of the host from it names that module.
void ModuleThreadMade(DWORD thread, uintptr_t start);

// The module broke the host binding in a way the host cannot carry on from:
// prints "error: FILE: problem" and leaves the call (ModuleStopped, kind
// kBrokeBinding). Outside every call it ends the process with exit code 1.
// Only from code the module called, since it never returns there.
[[noreturn]] void FailInsideModule(const std::string& problem);

// The module called a service that ends the process or the host's thread
// (`how`: "ExitProcess 0"): reported and left as FailInsideModule does; on
// a thread of the module's own, said as such.
[[noreturn]] void ReportModuleEndedProcess(const std::string& how);

// For the watchdog (watchdog.h), with the guarded thread held where it
// could not be redirected: prints the hang's line and ends the process with
// exit code 1.
[[noreturn]] void ReportHangAndExit();

// Installs the fault catcher and the unhandled-exception report (a fault
// the catcher leaves: one line naming the module and what the host was
// doing, not a crash dialog), and the last line of defence against a
// module that ends the process by a way the host does not intercept.
void InstallFaultReport();

// The checks the guard makes on every call into a module that returned,
// counted for the bench: how often each ran and, while timing is on, the
// processor's time stamp cycles it took (the bench turns them into
// seconds against its own clock).
enum class GuardCheck : uint8_t {
  kImportTable,    // the host's import address table (host_image_guard.h)
  kContract,       // registers, flags, x87, MXCSR, segments, the handler chain, the stack zone
  kGuardZones,     // the zones around the host's panel table (panel_table_zone.h)
  kPanelTable,     // the host's panel table as the host wrote it
  kModuleThreads,  // a thread of the module's still running
  kHeapLock,       // the process heap's lock left taken
};
inline constexpr size_t kGuardCheckCount = 6;
struct GuardCheckFigures {
  uint64_t calls = 0;  // calls checked
  uint64_t runs[kGuardCheckCount] = {};
  uint64_t cycles[kGuardCheckCount] = {};
};
// "import table", "contract", ...: how the bench names each.
const char* GuardCheckName(GuardCheck check);
const GuardCheckFigures& GuardChecks();
// Starts the figures again, timing each check or not.
void ResetGuardChecks(bool timing);

// Ends the process with `code` once everything printed so far is out; in a
// worker, with `code` as its verdict (worker_channel.h).
[[noreturn]] void ExitHost(int code);
