/*
 * Turns a SoundLibrary into its scenario word and back through one table, so both directions share
 * one spelling.
 */
#include "host/core/sound_library.h"

namespace {

struct NamedLibrary {
  SoundLibrary library;
  const char* name;
};
constexpr NamedLibrary kNamedLibraries[] = {
    {SoundLibrary::kPresent, "present"},
    {SoundLibrary::kNoTerminate, "no-terminate"},
    {SoundLibrary::kAbsent, "absent"},
    {SoundLibrary::kSystem, "system"},
};

}  // namespace

std::string SoundLibraryName(SoundLibrary library) {
  for (const NamedLibrary& named : kNamedLibraries) {
    if (named.library == library) return named.name;
  }
  return "?";
}

// Exact match, letter case included: "Absent" or an empty word gives nullopt.
std::optional<SoundLibrary> ParseSoundLibrary(std::string_view word) {
  for (const NamedLibrary& named : kNamedLibraries) {
    if (word == named.name) return named.library;
  }
  return std::nullopt;
}
