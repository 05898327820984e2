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

// Serves one service call for `module`, keeping its state in `state`.
void RunGaugeService(const GaugeModule& module, ModuleServiceState* state, uint32_t service_id);
