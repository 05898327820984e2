// The four Windows library services the module shell uses, and nothing else
// of the system. A module imports exactly these from KERNEL32; the native
// build of the gauge code links a stand-in that provides the same names.
#pragma once

#include "runtime/gauge_records.h"

// An opaque module handle (the system's HMODULE).
typedef struct SystemLibrary* LibraryHandle;

// An entry point found by GetProcAddress; cast to its real type to call it.
typedef intptr_t(GAUGE_CALL* LibraryEntryFn)(void);

#if defined(_WIN32)
#define GAUGE_SYSTEM_IMPORT __declspec(dllimport)
#else
#define GAUGE_SYSTEM_IMPORT
#endif

extern "C" {
// Loads a library by name, taking a reference; null when it cannot be loaded.
GAUGE_SYSTEM_IMPORT LibraryHandle GAUGE_CALL LoadLibraryA(const char* name);
// Finds a library already in the process, taking no reference; null if absent.
GAUGE_SYSTEM_IMPORT LibraryHandle GAUGE_CALL GetModuleHandleA(const char* name);
// Finds an entry point of a loaded library by name; null when there is none.
GAUGE_SYSTEM_IMPORT LibraryEntryFn GAUGE_CALL GetProcAddress(LibraryHandle library,
                                                             const char* name);
// Releases one reference to a library.
GAUGE_SYSTEM_IMPORT int32_t GAUGE_CALL FreeLibrary(LibraryHandle library);
}
