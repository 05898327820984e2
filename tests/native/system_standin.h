// A stand-in for the four Windows library services, for the native build of
// the gauge code. It models one process's loader holding at most one library,
// GaugeSound, with a reference count, and records every call the gauge code
// makes into the one call log (tests/native/call_log.h), so tests can spell
// out the expected calls, in order with the host calls.
#pragma once

#include <string>
#include <vector>

namespace standin {

enum class SoundLibrary {
  kAbsent,           // cannot be loaded
  kWithTerminate,    // loads and has TerminateSounds
  kWithoutTerminate  // loads, has no TerminateSounds
};

// Forgets everything: the library is unloaded and the call log emptied
// (host calls included), recording on.
void Reset(SoundLibrary library);

// Another module of the process takes or gives back a reference.
void OtherTakesReference();
void OtherReleasesReference();
// Someone gives back a reference that is not theirs (ours, say).
void StrayRelease();

// The loader's reference count on GaugeSound (0: not in the process).
int References();
// References given back that nobody but the "other" holder took: the count
// fell below what the other holder still holds.
int OverReleases();

// The library calls of the call log, one call_log::Describe line each, e.g.
// "LoadLibraryA GaugeSound -> loaded", "GetModuleHandleA GaugeSound -> null",
// "GetProcAddress TerminateSounds -> found", "TerminateSounds",
// "FreeLibrary -> released".
std::vector<std::string> Calls();
// How many TerminateSounds calls the log holds.
int TerminateSoundsCalls();

}  // namespace standin
