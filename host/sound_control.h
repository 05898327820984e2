// Which GaugeSound the loader can find, and the host's own references to it
// (someone other than the module holding the library).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/scenario.h"

class SoundControl {
 public:
  // The test libraries sit in sound/<variant>/ beside gaugehost.exe.
  SoundControl();

  // Throws HostError naming `where` when the variant's directory is missing.
  void Choose(SoundVariant variant, const std::string& where);

  void HostLoad();
  void HostFree();

  // Asked without taking a reference.
  static bool Loaded();

 private:
  std::string host_directory_;
  std::vector<HMODULE> host_references_;
};
