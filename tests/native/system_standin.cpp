/*
 * Answers the four Windows library calls from one shared World instead of a real loader. Reset
 * chooses how GaugeSound behaves and must come first in a test, because counts and log otherwise
 * carry over. Loads and frees move the reference count, and lookups succeed only while it is above
 * zero. Each call is logged with its outcome, and Calls and TerminateSoundsCalls read that log
 * back.
 */
#include "tests/native/system_standin.h"

#include <cstring>

#include "runtime/system_library.h"
#include "tests/native/call_log.h"

using call_log::CallKind;

namespace standin {
namespace {

struct World {
  SoundLibrary library = SoundLibrary::kAbsent;
  // Total count, the other holder's share included; the gauge code's own share is the difference
  // from other_references.
  int references = 0;
  int other_references = 0;
  int over_releases = 0;
};
World world;

// Any non-null address stands for the loaded library.
int library_object;
LibraryHandle LoadedHandle() { return reinterpret_cast<LibraryHandle>(&library_object); }

bool IsSoundLibrary(const char* name) { return name && std::strcmp(name, "GaugeSound") == 0; }

void RecordLibraryCall(CallKind kind, const char* name, bool answered, const char* answer) {
  call_log::Record({.kind = kind, .name = name ? name : "", .result = answered ? answer : "null"});
}

intptr_t GAUGE_CALL TerminateSounds() {
  call_log::Record({.kind = CallKind::kTerminateSounds});
  return 0;
}

}  // namespace

void Reset(SoundLibrary library) {
  world = World();
  world.library = library;
  call_log::Clear();
}

void OtherTakesReference() {
  if (world.library == SoundLibrary::kAbsent) return;
  ++world.references;
  ++world.other_references;
}

void OtherReleasesReference() {
  if (world.other_references == 0) return;
  --world.other_references;
  // The count may already be zero here, if the gauge code or a stray release gave back the other
  // holder's reference first.
  if (world.references > 0) --world.references;
}

void StrayRelease() {
  // other_references stays as it is, so the loss falls on whoever releases last.
  if (world.references > 0) --world.references;
}

int References() { return world.references; }
int OverReleases() { return world.over_releases; }

std::vector<std::string> Calls() {
  std::vector<std::string> lines;
  for (const call_log::Call& call : call_log::Calls()) {
    if (call_log::IsLibraryCall(call)) lines.push_back(call_log::Describe(call));
  }
  return lines;
}

int TerminateSoundsCalls() {
  int calls = 0;
  for (const call_log::Call& call : call_log::Calls()) {
    if (call.kind == CallKind::kTerminateSounds) ++calls;
  }
  return calls;
}

}  // namespace standin

using standin::world;

extern "C" LibraryHandle GAUGE_CALL LoadLibraryA(const char* name) {
  const bool loads =
      standin::IsSoundLibrary(name) && world.library != standin::SoundLibrary::kAbsent;
  standin::RecordLibraryCall(CallKind::kLoadLibraryA, name, loads, "loaded");
  if (!loads) return nullptr;
  ++world.references;
  return standin::LoadedHandle();
}

extern "C" LibraryHandle GAUGE_CALL GetModuleHandleA(const char* name) {
  // Finding the library takes no reference, unlike LoadLibraryA, so the caller owes no FreeLibrary
  // for it.
  const bool found = standin::IsSoundLibrary(name) && world.references > 0;
  standin::RecordLibraryCall(CallKind::kGetModuleHandleA, name, found, "found");
  return found ? standin::LoadedHandle() : nullptr;
}

extern "C" LibraryEntryFn GAUGE_CALL GetProcAddress(LibraryHandle library, const char* name) {
  const bool found = library == standin::LoadedHandle() && world.references > 0 &&
                     world.library == standin::SoundLibrary::kWithTerminate &&
                     std::strcmp(name, "TerminateSounds") == 0;
  standin::RecordLibraryCall(CallKind::kGetProcAddress, name, found, "found");
  return found ? standin::TerminateSounds : nullptr;
}

extern "C" int32_t GAUGE_CALL FreeLibrary(LibraryHandle library) {
  const bool held = library == standin::LoadedHandle() && world.references > 0;
  call_log::Record({.kind = CallKind::kFreeLibrary, .result = held ? "released" : "refused"});
  if (!held) {
    ++world.over_releases;
    return 0;
  }
  --world.references;
  // With 2 references, 1 of them the other's, a first free leaves 1 and is fine; a second leaves
  // 0, below 1, and counts as an over-release although it still succeeds.
  if (world.references < world.other_references) ++world.over_releases;
  return 1;
}
