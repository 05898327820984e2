// GaugeSound as the host arranges it for a module: which library the
// loader can find, the host's own references to it (someone other than the
// module holding the library), and whether it is in the process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/session_state.h"
#include "host/core/sound_library.h"

// For one session: its choice and its log.
class SoundControl {
 public:
  // The test libraries sit in sound/<name>/ beside gaugehost.exe.
  explicit SoundControl(SessionState& session);

  // The session's choice, and the loader's search for the whole process.
  // Throws HostError naming `where` when the library's directory is
  // missing.
  void Choose(SoundLibrary library, const std::string& where);

  void HostLoad();
  void HostFree();
  int32_t host_references() const { return static_cast<int32_t>(host_references_.size()); }

 private:
  SessionState& session_;
  std::string host_directory_;
  std::vector<HMODULE> host_references_;
};

// Whether a search by name finds no GaugeSound anywhere: "absent" is the
// choice in force (`chosen`) and GaugeSound is not in the process. The
// host then answers a module's LoadLibraryA of it itself, as the loader
// would after searching every directory in vain (about a millisecond under
// Wine, at every PreUpdate).
bool SoundLibraryCannotBeFound(SoundLibrary chosen);

// Whether GaugeSound is in the process, asked by name (GetModuleHandleA),
// without taking a reference.
bool SoundLibraryFoundByName();

// Whether GaugeSound is in the loader's own list of the process's modules.
// Unlike a lookup by name this never searches the disk when it is not.
bool SoundLibraryListed();

// Gives back references until the loader drops GaugeSound, so that what
// follows starts with none, whoever held them.
void UnloadSoundLibrary();
