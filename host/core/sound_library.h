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
