#include "tests/native/system_standin.h"

#include <cstring>

#include "runtime/system_library.h"

namespace standin {
namespace {

struct World {
  SoundLibrary library = SoundLibrary::kAbsent;
  int references = 0;
  int other_references = 0;
  int over_releases = 0;
  int terminate_calls = 0;
  std::vector<std::string> calls;
  bool logging = true;
};
World world;

// Any non-null address stands for the loaded library.
int library_object;
LibraryHandle LoadedHandle() { return reinterpret_cast<LibraryHandle>(&library_object); }

bool IsSoundLibrary(const char* name) { return name && std::strcmp(name, "GaugeSound") == 0; }

intptr_t GAUGE_CALL TerminateSounds() {
  if (world.logging) world.calls.push_back("TerminateSounds");
  ++world.terminate_calls;
  return 0;
}

}  // namespace

void Reset(SoundLibrary library) { world = World();
  world.library = library; }

void OtherTakesReference() {
  if (world.library == SoundLibrary::kAbsent) return;
  ++world.references;
  ++world.other_references;
}

void OtherReleasesReference() {
  if (world.other_references == 0) return;
  --world.other_references;
  if (world.references > 0) --world.references;
}

void StrayRelease() {
  if (world.references > 0) --world.references;
}

int References() { return world.references; }
int OverReleases() { return world.over_releases; }
int TerminateSoundsCalls() { return world.terminate_calls; }
const std::vector<std::string>& Calls() { return world.calls; }
void ClearCalls() { world.calls.clear(); }
void SetLogging(bool on) { world.logging = on; }



}  // namespace standin

using standin::world;

extern "C" LibraryHandle GAUGE_CALL LoadLibraryA(const char* name) {
  const bool loads = standin::IsSoundLibrary(name) && world.library != standin::SoundLibrary::kAbsent;
  if (world.logging) world.calls.push_back(std::string("LoadLibraryA ") + name + (loads ? " -> loaded" : " -> null"));
  if (!loads) return nullptr;
  ++world.references;
  return standin::LoadedHandle();
}

extern "C" LibraryHandle GAUGE_CALL GetModuleHandleA(const char* name) {
  const bool found = standin::IsSoundLibrary(name) && world.references > 0;
  if (world.logging) world.calls.push_back(std::string("GetModuleHandleA ") + name + (found ? " -> found" : " -> null"));
  return found ? standin::LoadedHandle() : nullptr;
}

extern "C" LibraryEntryFn GAUGE_CALL GetProcAddress(LibraryHandle library, const char* name) {
  const bool found = library == standin::LoadedHandle() && world.references > 0 &&
                     world.library == standin::SoundLibrary::kWithTerminate &&
                     std::strcmp(name, "TerminateSounds") == 0;
  if (world.logging) world.calls.push_back(std::string("GetProcAddress ") + name + (found ? " -> found" : " -> null"));
  return found ? standin::TerminateSounds : nullptr;
}

extern "C" int32_t GAUGE_CALL FreeLibrary(LibraryHandle library) {
  if (world.logging) world.calls.push_back("FreeLibrary");
  if (library != standin::LoadedHandle() || world.references == 0) {
    ++world.over_releases;
    return 0;
  }
  --world.references;
  if (world.references < world.other_references) ++world.over_releases;
  return 1;
}
