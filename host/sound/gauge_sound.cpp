// A stand-in for the simulator's GaugeSound library. It plays nothing; it
// counts TerminateSounds calls so the host can tell that a call the module
// made really reached the library. Built once with TerminateSounds and once
// without it. Freestanding: no C runtime, so loading it searches for nothing.
#include <stdint.h>

namespace {
int32_t terminate_sounds_calls = 0;
}  // namespace

extern "C" {

// The library's entry point: nothing to set up or tear down.
int __attribute__((stdcall)) SoundStandInEntry(void*, uint32_t, void*) { return 1; }

#if !defined(GAUGE_SOUND_WITHOUT_TERMINATE)
__attribute__((dllexport)) int32_t TerminateSounds(void) {
  ++terminate_sounds_calls;
  return 1;
}
#endif

// Calls since this copy of the library was loaded.
__attribute__((dllexport)) int32_t TerminateSoundsCallCount(void) { return terminate_sounds_calls; }

}  // extern "C"
