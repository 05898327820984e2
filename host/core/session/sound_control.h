// GaugeSound as the host arranges it for a module: which library a lookup by
// name finds, the host's own references to it (someone other than the module
// holding the library), and whether it is in the process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/session/session_state.h"
#include "host/core/session/sound_library.h"

// For one session: its choice and its log.
class SoundControl {
 public:
  // The stand-ins sit in sound/ beside gaugehost.exe.
  explicit SoundControl(SessionState& session);

  // The session's choice. Throws HostError naming `where` when the chosen
  // stand-in is missing.
  void Choose(SoundLibrary library, const std::string& where);

  void HostLoad();
  void HostFree();
  int32_t host_references() const { return static_cast<int32_t>(host_references_.size()); }

 private:
  SessionState& session_;
  std::wstring host_directory_;
  std::vector<HMODULE> host_references_;
};

// What a LoadLibraryA of GaugeSound by its bare name finds under `sound`,
// as the loader would, without its search of the disk: the GaugeSound
// already in the process; else the chosen stand-in (`present`,
// `no-terminate`); else nothing, error 126 (`absent`, as after a vain
// search of every directory, which costs about a millisecond under Wine);
// else the system's own search (`system`). `error` is the last error the
// loader would leave.
HMODULE LoadSoundLibraryByName(const SoundState& sound, const char* name, DWORD* error);

// The GaugeSound in the loader's list of the process's modules (the real
// library or a stand-in), or null; no reference is taken.
HMODULE ListedSoundLibraryHandle();

// Whether GaugeSound (the real library or a stand-in) is in the process,
// asked by its file name (GetModuleHandle), without taking a reference: the
// listed library's own name, or, with none listed, the file `sound` chooses.
bool SoundLibraryFoundByName(const SoundState& sound);

// Whether GaugeSound is in the loader's own list of the process's modules.
// Unlike a lookup by name this never searches the disk when it is not.
bool SoundLibraryListed();

// Gives back references until the loader drops GaugeSound, so that what
// follows starts with none, whoever held them.
void UnloadSoundLibrary();
