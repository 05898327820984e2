// The library calls of the sound-library binding as the native stand-in
// spells them: what the tests expect, written once for every test file.
#pragma once

namespace expected_calls {
inline constexpr const char* kLoad = "LoadLibraryA GaugeSound -> loaded";
inline constexpr const char* kLoadFails = "LoadLibraryA GaugeSound -> null";
inline constexpr const char* kFound = "GetModuleHandleA GaugeSound -> found";
inline constexpr const char* kNotFound = "GetModuleHandleA GaugeSound -> null";
inline constexpr const char* kEntry = "GetProcAddress TerminateSounds -> found";
inline constexpr const char* kNoEntry = "GetProcAddress TerminateSounds -> null";
inline constexpr const char* kTerminate = "TerminateSounds";
inline constexpr const char* kFree = "FreeLibrary -> released";
}  // namespace expected_calls
