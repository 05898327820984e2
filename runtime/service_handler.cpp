/*
 * Binds the sound library when an instance starts; when one ends, silences it and returns the
 * module's reference, all through the one binding passed in.
 */
#include "runtime/service_handler.h"

void LoadSoundLibrary(SoundLibraryBinding* sound) {
  sound->handle = LoadLibraryA(kSoundLibraryName);
  sound->holds_reference = sound->handle != nullptr;
}

void PreInitialize(SoundLibraryBinding* sound) {
  if (sound->handle == nullptr) LoadSoundLibrary(sound);
}

void PreKill(SoundLibraryBinding* sound) {
  FindOrLoadSoundLibrary(sound);
  if (sound->handle == nullptr) return;
  // Looked up afresh each time: the library may have been reloaded elsewhere.
  LibraryEntryFn terminate_sounds = GetProcAddress(sound->handle, kTerminateSoundsEntry);
  // Must come before FreeLibrary, which may unmap the code this pointer leads to.
  if (terminate_sounds != nullptr) terminate_sounds();
  if (sound->holds_reference) FreeLibrary(sound->handle);
  sound->handle = nullptr;
  sound->holds_reference = false;
}
