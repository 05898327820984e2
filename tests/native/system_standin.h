// A stand-in for the four Windows library services, for the native build of
// the gauge code. It models one process's loader holding at most one library,
// GaugeSound, with a reference count, and logs every call the gauge code
// makes, so tests can spell out the expected calls.
#pragma once

#include <string>
#include <vector>

namespace standin {

enum class SoundLibrary {
  kAbsent,          // cannot be loaded
  kWithTerminate,   // loads and has TerminateSounds
  kWithoutTerminate // loads, has no TerminateSounds
};

// Forgets everything: the library is unloaded, no calls are logged.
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
int TerminateSoundsCalls();

// Every call since Reset, e.g. "LoadLibraryA GaugeSound -> loaded",
// "GetModuleHandleA GaugeSound -> null", "GetProcAddress TerminateSounds
// -> found", "TerminateSounds", "FreeLibrary".
const std::vector<std::string>& Calls();
void ClearCalls();
// Whether calls are logged (on after Reset); off for measurements, since the
// log is the stand-in's own heap use, not the gauge code's.
void SetLogging(bool on);

}  // namespace standin
