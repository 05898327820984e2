#include "runtime/service_handler.h"

namespace {

// Takes a reference if the library can be loaded at all.
void LoadSoundLibrary(SoundLibraryBinding* sound) {
  sound->handle = LoadLibraryA(kSoundLibraryName);
  sound->holds_reference = sound->handle != nullptr;
}

// Finds the library in the process, loading it if it is not there.
void FindOrLoadSoundLibrary(SoundLibraryBinding* sound) {
  sound->handle = GetModuleHandleA(kSoundLibraryName);
  if (sound->handle == nullptr) LoadSoundLibrary(sound);
}

// Each service is its own function so the dispatch stays a few compares and
// a jump: PreUpdate and PreDraw run at every update.
[[gnu::noinline]] void PreInitialize(SoundLibraryBinding* sound) {
  if (sound->handle == nullptr) LoadSoundLibrary(sound);
}

[[gnu::noinline]] void PreUpdate(const GaugeModule& module, SoundLibraryBinding* sound) {
  FindOrLoadSoundLibrary(sound);
  ModuleVariable* const end = module.module_variables + module.module_variable_count;
  for (ModuleVariable* variable = module.module_variables; variable != end; ++variable) {
    HostRefreshVariable(variable);
  }
}

[[gnu::noinline]] void PreDraw(const GaugeModule& module, uint32_t* first_draw_done) {
  if (module.first_draw_step == nullptr || *first_draw_done != 0) return;
  *first_draw_done = 1;
  module.first_draw_step();
}

[[gnu::noinline]] void PreKill(SoundLibraryBinding* sound) {
  FindOrLoadSoundLibrary(sound);
  if (sound->handle == nullptr) return;
  // Looked up afresh each time: the library may have been reloaded elsewhere.
  LibraryEntryFn terminate_sounds = GetProcAddress(sound->handle, kTerminateSoundsEntry);
  if (terminate_sounds != nullptr) terminate_sounds();
  if (sound->holds_reference) FreeLibrary(sound->handle);
  sound->handle = nullptr;
  sound->holds_reference = false;
}

}  // namespace

void RunGaugeService(const GaugeModule& module, ModuleServiceState* state, uint32_t service_id) {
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
