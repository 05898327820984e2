#include "host/core/session/sound_library.h"

namespace {

struct NamedLibrary {
  SoundLibrary library;
  const char* name;
  const char* stand_in_file;
};
constexpr NamedLibrary kNamedLibraries[] = {
    {SoundLibrary::kPresent, "present", "sound-standin-present.dll"},
    {SoundLibrary::kNoTerminate, "no-terminate", "sound-standin-no-terminate.dll"},
    {SoundLibrary::kAbsent, "absent", nullptr},
    {SoundLibrary::kSystem, "system", nullptr},
};

}  // namespace

std::string SoundLibraryName(SoundLibrary library) {
  for (const NamedLibrary& named : kNamedLibraries) {
    if (named.library == library) return named.name;
  }
  return "?";
}

// The match is exact, letter case included.
std::optional<SoundLibrary> ParseSoundLibrary(std::string_view word) {
  for (const NamedLibrary& named : kNamedLibraries) {
    if (word == named.name) return named.library;
  }
  return std::nullopt;
}

const char* SoundStandInFile(SoundLibrary library) {
  for (const NamedLibrary& named : kNamedLibraries) {
    if (named.library == library) return named.stand_in_file;
  }
  return nullptr;
}
