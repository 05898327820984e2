// The service handler's work, apart from the module's globals so that it can
// be driven with any gauge's parts and state.
//
// PreInitialize binds the GaugeSound library, PreUpdate finds it again and
// refreshes the module-variable list, the first PreDraw runs the first-draw
// step, PreKill stops the library's sounds and gives back the module's
// reference. Every other service id is ignored.
#pragma once

#include "runtime/gauge_module.h"
#include "runtime/system_library.h"

// The name the sound library is bound by; the system adds its default
// library extension.
inline constexpr const char kSoundLibraryName[] = "GaugeSound";
inline constexpr const char kTerminateSoundsEntry[] = "TerminateSounds";

// The GaugeSound binding of one loaded module, shared by every live instance
// of its gauge.
//
// Reference bookkeeping: the module holds at most one reference of its own,
// and `holds_reference` says whether it does. A reference is taken only by a
// LoadLibraryA that succeeded (PreInitialize while `handle` is null, or a
// lookup that found the library gone from the process). A handle found by
// GetModuleHandleA is someone else's reference, or ours, but never a new one.
// PreKill calls FreeLibrary only while `holds_reference` is set, then clears
// both fields, so:
//   - a second live instance's PreKill, after the first gave our reference
//     back, releases nothing, even though GetModuleHandleA still finds the
//     library through another module's reference;
//   - a library loaded only by someone else is never released by us;
//   - PreInitialize after PreKill, without the module being unloaded, finds
//     the handle null and takes a fresh reference.
// When a lookup no longer finds the library in the process, any reference we
// held is gone with it (someone released it for us), so the flag is cleared
// before loading again: we never release a reference twice.
struct SoundLibraryBinding {
  LibraryHandle handle;  // as last found or loaded; null at load
  bool holds_reference;  // a reference we took and have not given back
};

// Everything the service handler keeps for one loaded module.
struct ModuleServiceState {
  SoundLibraryBinding sound;
  uint32_t FirstDrawDone;  // set at the first PreDraw, never cleared
};

// The services. PreUpdate and PreDraw run at every update and are inline, so
// that the module's service handler, which names its own GaugeModule and
// state, has their loop and tests laid out with the module's own constants;
// PreInitialize and PreKill run once per instance and stay calls.

// Takes a reference if the library can be loaded at all.
void LoadSoundLibrary(SoundLibraryBinding* sound);

// Finds the library in the process, loading it if it is not there.
inline void FindOrLoadSoundLibrary(SoundLibraryBinding* sound) {
  sound->handle = GetModuleHandleA(kSoundLibraryName);
  if (sound->handle == nullptr) LoadSoundLibrary(sound);
}

void PreInitialize(SoundLibraryBinding* sound);

inline void PreUpdate(const GaugeModule& module, SoundLibraryBinding* sound) {
  FindOrLoadSoundLibrary(sound);
  ModuleVariable* const end = module.module_variables + module.module_variable_count;
  // Unrolled where the count is known: one host call per listed variable.
#pragma GCC unroll 16
  for (ModuleVariable* variable = module.module_variables; variable != end; ++variable) {
    HostRefreshVariable(variable);
  }
}

inline void PreDraw(const GaugeModule& module, uint32_t* first_draw_done) {
  if (module.first_draw_step == nullptr || *first_draw_done != 0) return;
  *first_draw_done = 1;
  module.first_draw_step();
}

void PreKill(SoundLibraryBinding* sound);

// Serves one service call for `module`, keeping its state in `state`.
inline void RunGaugeService(const GaugeModule& module, ModuleServiceState* state,
                            uint32_t service_id) {
  switch (service_id) {
    case kServicePreInitialize:
      PreInitialize(&state->sound);
      break;
    case kServicePreUpdate:
      PreUpdate(module, &state->sound);
      break;
    case kServicePreDraw:
      PreDraw(module, &state->FirstDrawDone);
      break;
    case kServicePreKill:
      PreKill(&state->sound);
      break;
    default:
      break;
  }
}
