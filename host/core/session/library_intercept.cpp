#include "host/core/session/library_intercept.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/loading/image_memory.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/session_state.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/value_text.h"

namespace {

using TerminateSoundsFn = int32_t(GAUGE_CALL*)(void);
using CallCountFn = int32_t (*)(void);

constexpr size_t kMaxShownName = 260;

// What the module passed, if it can be read at all: asked of the calling
// module's memory map where the name lies in its image, else of the system
// once per region.
std::string ShownName(const char* name) {
  if (name == nullptr) return "(null)";
  const auto start = reinterpret_cast<uintptr_t>(name);
  const SessionState* const session = ActiveSession();
  const ImageView* const image = session != nullptr && session->call.target != nullptr
                                     ? &session->call.target->image
                                     : nullptr;
  std::string text;
  size_t readable = 0;  // bytes from name + i on known to be readable
  for (size_t i = 0; i < kMaxShownName; ++i) {
    if (readable == 0) {
      const uintptr_t at = start + i;
      readable = image != nullptr && image->Contains(at, 1)
                     ? image->ReadableRun(at)
                     : SystemReadableRun(at, kMaxShownName - i);
      if (readable == 0) return "(unreadable " + HexNumber(start) + ")";
    }
    --readable;
    if (name[i] == '\0') return text;
    text.push_back(name[i]);
  }
  return text + "...";
}

// GetProcAddress's second argument may be an ordinal instead of a name.
std::string ShownEntryName(const char* name) {
  const auto value = reinterpret_cast<uintptr_t>(name);
  if (value != 0 && value <= 0xFFFF) return "#" + std::to_string(value);
  return ShownName(name);
}

std::string LibraryStem(HMODULE library) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(library, path, sizeof path);
  if (length == 0 || length >= sizeof path) return HexNumber(reinterpret_cast<uintptr_t>(library));
  std::string name(path, length);
  name = name.substr(name.find_last_of("\\/") + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The GaugeSound counts of the module that called, if the host is calling one.
SoundReferences* CallerReferences() {
  SessionState* const session = ActiveSession();
  if (session == nullptr || session->call.target == nullptr) return nullptr;
  return session->call.target->sound;
}

// `outcome` and `note` static texts; the trace's line is made only when printed.
void Record(const char* service, const char* outcome, std::string_view argument,
            std::string_view note = {}) {
  if (SessionState* const session = ActiveSession()) {
    session->log.Call(ModuleCall::Library(service, outcome), argument, note);
  }
}

int32_t GAUGE_CALL WrappedTerminateSounds(void) {
  RequireHostThread("TerminateSounds", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  SessionState* const session = ActiveSession();
  // Handed out only by a lookup in a session; that session has ended.
  if (session == nullptr || session->sound.real_terminate_sounds == nullptr) return 0;
  const TerminateSoundsFn real = session->sound.real_terminate_sounds;
  ++session->sound.terminate_calls;
  // Our test library counts its calls: a call that never arrived shows.
  HMODULE library = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const char*>(real), &library);
  const auto count = library == nullptr ? nullptr
                                        : reinterpret_cast<CallCountFn>(reinterpret_cast<void*>(
                                              GetProcAddress(library, "TerminateSoundsCallCount")));
  const int32_t counted_before = count != nullptr ? count() : 0;
  const int32_t result = real();
  const bool arrived = count == nullptr || count() == counted_before + 1;
  session->log.Call(ModuleCall::TerminateSounds(), {},
                    arrived ? "" : " (the library did not count the call)");
  return result;
}

// A bare name is the loader's search; the host answers it for GaugeSound
// (host/core/session/sound_control.h). A path is the loader's to open.
bool IsBareSoundLibraryName(const std::string& shown) {
  return NamesSoundLibrary(shown) && shown.find_first_of("\\/") == std::string::npos;
}

HMODULE WINAPI WrappedLoadLibraryA(const char* name) {
  RequireHostThread("LoadLibraryA", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  const std::string shown = ShownName(name);
  const SessionState* const session = ActiveSession();
  const bool answered = IsBareSoundLibraryName(shown) && session != nullptr;
  DWORD error = 0;
  const HMODULE library =
      answered ? LoadSoundLibraryByName(session->sound, name, &error) : LoadLibraryA(name);
  if (!answered) error = GetLastError();
  SoundReferences* references = CallerReferences();
  if (library != nullptr && references != nullptr && NamesSoundLibrary(shown)) ++references->taken;
  Record("LoadLibraryA", library != nullptr ? "loaded" : "null", shown);
  SetLastError(error);
  return library;
}

HMODULE WINAPI WrappedGetModuleHandleA(const char* name) {
  RequireHostThread("GetModuleHandleA", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  const std::string shown = ShownName(name);
  // A bare GaugeSound name is found only in the loader's list of the
  // process's modules, which the host reads at once; Wine's own lookup of a
  // name that is not there costs a search of the disk.
  const bool bare = IsBareSoundLibraryName(shown);
  const HMODULE library = bare ? ListedSoundLibraryHandle() : GetModuleHandleA(name);
  const DWORD error = bare ? (library != nullptr ? 0 : ERROR_MOD_NOT_FOUND) : GetLastError();
  Record("GetModuleHandleA", library != nullptr ? "found" : "null", shown);
  SetLastError(error);
  return library;
}

BOOL WINAPI WrappedFreeLibrary(HMODULE library) {
  RequireHostThread("FreeLibrary", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  RefuseUnloadOfModule(library);
  const std::string stem = LibraryStem(library);
  SoundReferences* references = CallerReferences();
  // The stand-ins are GaugeSound to the module.
  const bool sound = NamesSoundLibrary(stem);
  const char* note = "";
  if (sound && references != nullptr) {
    if (references->held() > 0) {
      ++references->given_back;
    } else {
      ++references->violations;
      note = " (violation: the module holds no reference of its own to give back)";
    }
  }
  const BOOL released = FreeLibrary(library);
  const DWORD error = GetLastError();
  Record("FreeLibrary", "", sound ? std::string_view("GaugeSound") : std::string_view(stem), note);
  SetLastError(error);
  return released;
}

FARPROC WINAPI WrappedGetProcAddress(HMODULE library, const char* name);

// What GetProcAddress hands out for any entry point.
template <class Function>
FARPROC AsEntry(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

struct WrappedEntry {
  const char* name;
  FARPROC wrapper;
};
const std::array<WrappedEntry, 4> kWrappedEntries = {{
    {"LoadLibraryA", AsEntry(WrappedLoadLibraryA)},
    {"GetModuleHandleA", AsEntry(WrappedGetModuleHandleA)},
    {"GetProcAddress", AsEntry(WrappedGetProcAddress)},
    {"FreeLibrary", AsEntry(WrappedFreeLibrary)},
}};

// --- services that end the process or the host's thread ------------------------
// No module may end the host: each call is reported as the end of the call
// into the module it was made in. Ending another process or thread passes.

using NtTerminateFn = LONG(NTAPI*)(HANDLE, LONG);

bool IsThisProcess(HANDLE process) {
  return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

// The host's threads: the one that calls modules and the watchdog.
bool IsHostThread(HANDLE thread) {
  return thread == GetCurrentThread() || GetProcessIdOfThread(thread) == GetCurrentProcessId();
}

NtTerminateFn NtEntry(const char* name) {
  return reinterpret_cast<NtTerminateFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll"), name)));
}

[[noreturn]] void Ended(const char* service, const std::string& code) {
  ReportModuleEndedProcess(code.empty() ? service : std::string(service) + " " + code);
}

void WINAPI EndingExitProcess(UINT code) { Ended("ExitProcess", std::to_string(code)); }
BOOL WINAPI EndingTerminateProcess(HANDLE process, UINT code) {
  if (IsThisProcess(process)) Ended("TerminateProcess", std::to_string(code));
  return TerminateProcess(process, code);
}
void WINAPI EndingExitThread(DWORD code) { Ended("ExitThread", std::to_string(code)); }
BOOL WINAPI EndingTerminateThread(HANDLE thread, DWORD code) {
  if (IsHostThread(thread)) Ended("TerminateThread", std::to_string(code));
  return TerminateThread(thread, code);
}
void WINAPI EndingFreeLibraryAndExitThread(HMODULE, DWORD code) {
  Ended("FreeLibraryAndExitThread", std::to_string(code));
}
void WINAPI EndingFatalExit(int code) { Ended("FatalExit", std::to_string(code)); }
void WINAPI EndingFatalAppExitA(UINT, const char*) { Ended("FatalAppExitA", ""); }
void WINAPI EndingFatalAppExitW(UINT, const wchar_t*) { Ended("FatalAppExitW", ""); }
void EndingExit(int code) { Ended("exit", std::to_string(code)); }
void EndingUnderscoreExit(int code) { Ended("_exit", std::to_string(code)); }
void EndingUnderscoreCapitalExit(int code) { Ended("_Exit", std::to_string(code)); }
void EndingQuickExit(int code) { Ended("quick_exit", std::to_string(code)); }
void EndingAbort() { Ended("abort", ""); }
void EndingAmsgExit(int code) { Ended("_amsg_exit", std::to_string(code)); }
LONG NTAPI EndingNtTerminateProcess(HANDLE process, LONG status) {
  // A null handle ends every other thread: the host's watchdog.
  if (process == nullptr || IsThisProcess(process)) Ended("NtTerminateProcess", HexNumber(status));
  return NtEntry("NtTerminateProcess")(process, status);
}
LONG NTAPI EndingNtTerminateThread(HANDLE thread, LONG status) {
  if (thread == nullptr || IsHostThread(thread)) Ended("NtTerminateThread", HexNumber(status));
  return NtEntry("NtTerminateThread")(thread, status);
}
void NTAPI EndingRtlExitUserProcess(LONG status) { Ended("RtlExitUserProcess", HexNumber(status)); }
void NTAPI EndingRtlExitUserThread(LONG status) { Ended("RtlExitUserThread", HexNumber(status)); }

// --- services that change the process's memory ----------------------------------
// Each passes to the system; once it returns, every module's memory map is
// old (image_memory.h). From any thread: a module's own may call them too.

using NtProtectFn = LONG(NTAPI*)(HANDLE, void**, SIZE_T*, ULONG, ULONG*);
using NtAllocateFn = LONG(NTAPI*)(HANDLE, void**, ULONG_PTR, SIZE_T*, ULONG, ULONG);
using NtFreeFn = LONG(NTAPI*)(HANDLE, void**, SIZE_T*, ULONG);

template <class Function>
Function NtService(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll"), name)));
}

template <class Result>
Result Changed(Result result) {
  AddressSpaceMayHaveChanged();
  return result;
}

BOOL WINAPI WatchedVirtualProtect(void* address, SIZE_T size, DWORD protect, DWORD* previous) {
  return Changed(VirtualProtect(address, size, protect, previous));
}
BOOL WINAPI WatchedVirtualProtectEx(HANDLE process, void* address, SIZE_T size, DWORD protect,
                                    DWORD* previous) {
  return Changed(VirtualProtectEx(process, address, size, protect, previous));
}
void* WINAPI WatchedVirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect) {
  return Changed(VirtualAlloc(address, size, type, protect));
}
void* WINAPI WatchedVirtualAllocEx(HANDLE process, void* address, SIZE_T size, DWORD type,
                                   DWORD protect) {
  return Changed(VirtualAllocEx(process, address, size, type, protect));
}
BOOL WINAPI WatchedVirtualFree(void* address, SIZE_T size, DWORD type) {
  return Changed(VirtualFree(address, size, type));
}
BOOL WINAPI WatchedVirtualFreeEx(HANDLE process, void* address, SIZE_T size, DWORD type) {
  return Changed(VirtualFreeEx(process, address, size, type));
}
LONG NTAPI WatchedNtProtectVirtualMemory(HANDLE process, void** address, SIZE_T* size,
                                         ULONG protect, ULONG* previous) {
  static const auto real = NtService<NtProtectFn>("NtProtectVirtualMemory");
  return Changed(real(process, address, size, protect, previous));
}
LONG NTAPI WatchedNtAllocateVirtualMemory(HANDLE process, void** address, ULONG_PTR zero_bits,
                                          SIZE_T* size, ULONG type, ULONG protect) {
  static const auto real = NtService<NtAllocateFn>("NtAllocateVirtualMemory");
  return Changed(real(process, address, zero_bits, size, type, protect));
}
LONG NTAPI WatchedNtFreeVirtualMemory(HANDLE process, void** address, SIZE_T* size, ULONG type) {
  static const auto real = NtService<NtFreeFn>("NtFreeVirtualMemory");
  return Changed(real(process, address, size, type));
}

// --- services that start a thread -----------------------------------------------
// Each passes to the system, the thread made suspended and put down to the
// module whose call made it (call_guard.h) before it runs: a thread belongs
// to its maker, wherever its code lies.

HANDLE StartedThread(HANDLE thread, DWORD id, DWORD flags, LPTHREAD_START_ROUTINE start,
                     DWORD* id_out) {
  if (thread != nullptr) {
    ModuleThreadMade(id, reinterpret_cast<uintptr_t>(start));
    if ((flags & CREATE_SUSPENDED) == 0) ResumeThread(thread);
  }
  if (id_out != nullptr) *id_out = id;
  return thread;
}

HANDLE WINAPI WatchedCreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stack,
                                  LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                  DWORD* id) {
  DWORD made = 0;
  const HANDLE thread =
      CreateThread(security, stack, start, parameter, flags | CREATE_SUSPENDED, &made);
  return StartedThread(thread, made, flags, start, id);
}
HANDLE WINAPI WatchedCreateRemoteThread(HANDLE process, SECURITY_ATTRIBUTES* security, SIZE_T stack,
                                        LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                        DWORD* id) {
  if (!IsThisProcess(process)) {
    return CreateRemoteThread(process, security, stack, start, parameter, flags, id);
  }
  DWORD made = 0;
  const HANDLE thread = CreateRemoteThread(process, security, stack, start, parameter,
                                           flags | CREATE_SUSPENDED, &made);
  return StartedThread(thread, made, flags, start, id);
}
HANDLE WINAPI WatchedCreateRemoteThreadEx(HANDLE process, SECURITY_ATTRIBUTES* security,
                                          SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                          void* parameter, DWORD flags,
                                          LPPROC_THREAD_ATTRIBUTE_LIST attributes, DWORD* id) {
  if (!IsThisProcess(process)) {
    return CreateRemoteThreadEx(process, security, stack, start, parameter, flags, attributes, id);
  }
  DWORD made = 0;
  const HANDLE thread = CreateRemoteThreadEx(process, security, stack, start, parameter,
                                             flags | CREATE_SUSPENDED, attributes, &made);
  return StartedThread(thread, made, flags, start, id);
}

// By the names the system's libraries and C runtimes export them under.
const WrappedEntry kWatchedEntries[] = {
    {"ExitProcess", AsEntry(EndingExitProcess)},
    {"TerminateProcess", AsEntry(EndingTerminateProcess)},
    {"ExitThread", AsEntry(EndingExitThread)},
    {"TerminateThread", AsEntry(EndingTerminateThread)},
    {"FreeLibraryAndExitThread", AsEntry(EndingFreeLibraryAndExitThread)},
    {"FatalExit", AsEntry(EndingFatalExit)},
    {"FatalAppExitA", AsEntry(EndingFatalAppExitA)},
    {"FatalAppExitW", AsEntry(EndingFatalAppExitW)},
    {"exit", AsEntry(EndingExit)},
    {"_exit", AsEntry(EndingUnderscoreExit)},
    {"_Exit", AsEntry(EndingUnderscoreCapitalExit)},
    {"quick_exit", AsEntry(EndingQuickExit)},
    {"abort", AsEntry(EndingAbort)},
    {"_amsg_exit", AsEntry(EndingAmsgExit)},
    {"NtTerminateProcess", AsEntry(EndingNtTerminateProcess)},
    {"ZwTerminateProcess", AsEntry(EndingNtTerminateProcess)},
    {"NtTerminateThread", AsEntry(EndingNtTerminateThread)},
    {"ZwTerminateThread", AsEntry(EndingNtTerminateThread)},
    {"RtlExitUserProcess", AsEntry(EndingRtlExitUserProcess)},
    {"RtlExitUserThread", AsEntry(EndingRtlExitUserThread)},
    {"VirtualProtect", AsEntry(WatchedVirtualProtect)},
    {"VirtualProtectEx", AsEntry(WatchedVirtualProtectEx)},
    {"VirtualAlloc", AsEntry(WatchedVirtualAlloc)},
    {"VirtualAllocEx", AsEntry(WatchedVirtualAllocEx)},
    {"VirtualFree", AsEntry(WatchedVirtualFree)},
    {"VirtualFreeEx", AsEntry(WatchedVirtualFreeEx)},
    {"NtProtectVirtualMemory", AsEntry(WatchedNtProtectVirtualMemory)},
    {"ZwProtectVirtualMemory", AsEntry(WatchedNtProtectVirtualMemory)},
    {"NtAllocateVirtualMemory", AsEntry(WatchedNtAllocateVirtualMemory)},
    {"ZwAllocateVirtualMemory", AsEntry(WatchedNtAllocateVirtualMemory)},
    {"NtFreeVirtualMemory", AsEntry(WatchedNtFreeVirtualMemory)},
    {"ZwFreeVirtualMemory", AsEntry(WatchedNtFreeVirtualMemory)},
    {"CreateThread", AsEntry(WatchedCreateThread)},
    {"CreateRemoteThread", AsEntry(WatchedCreateRemoteThread)},
    {"CreateRemoteThreadEx", AsEntry(WatchedCreateRemoteThreadEx)},
};

// Where the libraries loaded with the host put each of those entries, and
// the wrapper for it: an import bound to one under another name, or looked
// up by ordinal, is found by its address.
const std::vector<WrappedEntry>& WatchedAddresses() {
  static const std::vector<WrappedEntry> addresses = [] {
    std::vector<WrappedEntry> found;
    for (const char* library : {"kernel32", "kernelbase", "ntdll", "msvcrt", "ucrtbase"}) {
      const HMODULE handle = GetModuleHandleA(library);
      if (handle == nullptr) continue;
      for (const auto& ending : kWatchedEntries) {
        if (const FARPROC entry = GetProcAddress(handle, ending.name)) {
          found.push_back({.name = ending.name, .wrapper = entry});
        }
      }
    }
    return found;
  }();
  return addresses;
}

// The wrapper that stands for `entry` (known by `name`), or null.
FARPROC WatchedWrapper(const std::string& name, FARPROC entry) {
  for (const auto& ending : kWatchedEntries) {
    if (name == ending.name) return ending.wrapper;
  }
  for (const auto& real : WatchedAddresses()) {
    if (entry != real.wrapper) continue;
    for (const auto& ending : kWatchedEntries) {
      if (std::strcmp(real.name, ending.name) == 0) return ending.wrapper;
    }
  }
  return nullptr;
}

FARPROC WINAPI WrappedGetProcAddress(HMODULE library, const char* name) {
  RequireHostThread("GetProcAddress", reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  const std::string shown = ShownEntryName(name);
  FARPROC entry = GetProcAddress(library, name);
  const DWORD error = GetLastError();
  if (entry != nullptr) {
    SessionState* const session = ActiveSession();
    if (shown == "TerminateSounds" && session != nullptr) {
      session->sound.real_terminate_sounds =
          reinterpret_cast<TerminateSoundsFn>(reinterpret_cast<void*>(entry));
      entry = AsEntry(WrappedTerminateSounds);
    }
    // Looking the services up by name must not get round the wrappers.
    for (const auto& wrapped : kWrappedEntries) {
      if (entry == GetProcAddress(GetModuleHandleA("kernel32"), wrapped.name)) {
        entry = wrapped.wrapper;
      }
    }
    if (const FARPROC ending = WatchedWrapper(shown, entry)) entry = ending;
  }
  Record("GetProcAddress", entry != nullptr ? "found" : "null", shown);
  SetLastError(error);
  return entry;
}

void Patch(uintptr_t slot, FARPROC wrapper) {
  DWORD previous = 0;
  auto* cell = reinterpret_cast<FARPROC*>(slot);
  AddressSpaceMayHaveChanged();
  if (!VirtualProtect(cell, sizeof *cell, PAGE_READWRITE, &previous)) return;
  *cell = wrapper;
  VirtualProtect(cell, sizeof *cell, previous, &previous);
}

}  // namespace

bool NamesSoundLibrary(std::string_view name) {
  const size_t name_start = name.find_last_of("\\/");
  if (name_start != std::string_view::npos) name = name.substr(name_start + 1);
  if (name.size() > 4 && SameNameIgnoringCase(name.substr(name.size() - 4), ".dll")) {
    name.remove_suffix(4);
  }
  for (const SoundLibrary stand_in : {SoundLibrary::kPresent, SoundLibrary::kNoTerminate}) {
    std::string_view file = SoundStandInFile(stand_in);
    file.remove_suffix(4);
    if (SameNameIgnoringCase(name, file)) return true;
  }
  return SameNameIgnoringCase(name, "GaugeSound");
}

void InterceptLibraryCalls(const ImageView& image) {
  const HMODULE kernel32 = GetModuleHandleA("kernel32");
  for (const ImportSlot& import : image.Imports()) {
    const auto current = *reinterpret_cast<const FARPROC*>(import.slot);
    for (const auto& wrapped : kWrappedEntries) {
      // By name from KERNEL32, or wherever else the same service was bound.
      const bool by_name =
          SameNameIgnoringCase(import.library, "KERNEL32.dll") && import.name == wrapped.name;
      if (by_name || current == GetProcAddress(kernel32, wrapped.name)) {
        Patch(import.slot, wrapped.wrapper);
      }
    }
  }
  InterceptProcessEndingCalls(image);
}

void InterceptProcessEndingCalls(const ImageView& image) {
  for (const ImportSlot& import : image.Imports()) {
    const auto current = *reinterpret_cast<const FARPROC*>(import.slot);
    if (const FARPROC ending = WatchedWrapper(import.name, current)) Patch(import.slot, ending);
  }
}
