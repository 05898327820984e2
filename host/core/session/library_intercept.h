// The module's four library services, seen by the host: after loading, the
// module's import address table points at host wrappers that forward to the
// system, put every call into the open session's log, and keep the calling
// module's GaugeSound reference count (session_state.h). A TerminateSounds the module looks up is
// wrapped too, and so is a service that would end the process. FreeLibrary
// of a module the host loaded is refused as the caller's breach.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/core/loading/pe_image.h"

void InterceptLibraryCalls(const ImageView& image);

// Only the services that end the process or a host thread (ExitProcess,
// TerminateProcess on the host, ExitThread, exit, abort, NtTerminateProcess,
// ...: by name from any library, or bound to one of them under another):
// each becomes a wrapper that reports the end of the call into the module
// (ReportModuleEndedProcess). The services that start a thread (CreateThread,
// CreateRemoteThread(Ex) in this process) and that change the process's
// memory pass to the system, watched: a thread is put down to the module
// that made it before it runs (ModuleThreadMade). InterceptLibraryCalls does
// this too; the host does it before the module's entry point runs.
void InterceptProcessEndingCalls(const ImageView& image);

// Whether a name the module passes to LoadLibraryA names GaugeSound
// ("GaugeSound", "gaugesound.dll", a path ending in either), or a stand-in
// of the host's for it.
bool NamesSoundLibrary(std::string_view name);
