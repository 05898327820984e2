// Which GaugeSound the host lets a module find: one type for scenarios,
// the fuzzer and the reference model alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which GaugeSound a LoadLibraryA of the module finds: our counting test
// library, the one without TerminateSounds, none at all, or whatever the
// system's normal library search finds.
enum class SoundLibrary { kPresent, kNoTerminate, kAbsent, kSystem };

// "present", "no-terminate", "absent", "system": as scenarios write it.
std::string SoundLibraryName(SoundLibrary library);
std::optional<SoundLibrary> ParseSoundLibrary(std::string_view word);

// The host's stand-in for GaugeSound under `present` and `no-terminate`,
// a file in sound/ beside gaugehost.exe, named unlike the real library so
// that no copy of it shadows the simulator's; null for the other two.
const char* SoundStandInFile(SoundLibrary library);
