/*
 * Steers which GaugeSound the Windows loader finds and keeps a stack of the host's own references
 * to it. Choose sets the process-wide DLL directory, which later loads by bare name search. A copy
 * already loaded satisfies such a load whatever the directory, so the choice has to come before
 * the first load.
 */
#include "host/sound_control.h"

#include "host/host_error.h"
#include "host/trace.h"

namespace {
constexpr char kSoundLibrary[] = "GaugeSound";
}  // namespace

SoundControl::SoundControl() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string host_path(path, length);
  // Keeps the trailing separator: C:\host\gaugehost.exe gives C:\host\. With no separator, npos +
  // 1 wraps to 0 and the result is empty.
  host_directory_ = host_path.substr(0, host_path.find_last_of("\\/") + 1);
}

void SoundControl::Choose(SoundVariant variant, const std::string& where) {
  switch (variant) {
    case SoundVariant::kSystem:
      SetDllDirectoryA(nullptr);
      return;
    case SoundVariant::kAbsent:
      // Also takes the current directory out of the search.
      SetDllDirectoryA("");
      return;
    case SoundVariant::kPresent:
    case SoundVariant::kNoTerminate:
      break;
  }
  const std::string directory = host_directory_ + "sound\\" + SoundVariantName(variant);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it needs its own
  // test.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw HostError(where, "sound " + SoundVariantName(variant) + ": no directory " + directory +
                               " (the test libraries are built beside gaugehost.exe)");
  }
  SetDllDirectoryA(directory.c_str());
}

void SoundControl::HostLoad() {
  const HMODULE library = LoadLibraryA(kSoundLibrary);
  if (library != nullptr) host_references_.push_back(library);
  RunTrace().Note(std::string("host LoadLibraryA GaugeSound -> ") +
                  (library != nullptr ? "loaded" : "null"));
}

void SoundControl::HostFree() {
  if (host_references_.empty()) {
    RunTrace().Note("host holds no GaugeSound reference to give back");
    return;
  }
  // Gives back one reference; the library stays loaded while others remain.
  FreeLibrary(host_references_.back());
  host_references_.pop_back();
  RunTrace().Note("host FreeLibrary GaugeSound");
}

bool SoundControl::Loaded() { return GetModuleHandleA(kSoundLibrary) != nullptr; }
