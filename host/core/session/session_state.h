// What a host session holds that the code a module calls into must reach:
// the ordered call log, the one table of simulation variables, the
// GaugeSound choice and counts, and the call in flight. The host's
// trampolines (its panel table slots, the library wrappers, the fault
// report, the watchdog's hang report) are called by the module or the
// system with no room for an argument of ours, so they find the open
// session through ActiveSession(), the one way in. Everything else is
// handed the session (host_session.h) it works for.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "host/core/calls/guarded_call.h"
#include "host/core/loading/pe_image.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_library.h"
#include "runtime/gauge_records.h"

// GaugeSound references a module took (LoadLibraryA that succeeded) and
// gave back (FreeLibrary); a FreeLibrary beyond what it took is a violation.
// Kept per loaded module: every instance of it shares them.
struct SoundReferences {
  int32_t taken = 0;
  int32_t given_back = 0;
  int32_t violations = 0;
  int32_t held() const { return taken - given_back; }
};

struct ZonedPanelTable;

// What the guard knows of the module it calls: how messages name it, its
// image (to judge addresses it hands the host), where its GaugeSound counts
// are kept (null while it is being loaded), and the host's panel table it
// was handed with the table as the host wrote it (null before it has one).
struct CallTarget {
  std::string path;  // as the user wrote it
  ImageView image;
  SoundReferences* sound = nullptr;
  HostPanelTable* panel_table = nullptr;
  const HostPanelTable* panel_table_as_written = nullptr;
  // The guard zones around it (host_panel.h).
  ZonedPanelTable* panel_zones = nullptr;
};

// Instructions the modules' own code ran, while a tally is set: every call
// into a module is then single-stepped (host/core/calls/instruction_count.h) and
// what ran inside the called module's image is added up. For the bench:
// stepping costs thousands of times the call itself.
struct InstructionTally {
  uint64_t instructions = 0;
  uint64_t calls = 0;
  // Calls whose count did not end with the module's return to the host
  // (it jumped out, or was never entered): their figures are not whole.
  uint64_t incomplete = 0;
};

// The value every refresh of a token writes; 0.0 until set. One table for
// every module and instance of the session.
class PanelVariables {
 public:
  void Set(VariableToken token, FLOAT64 value) { values_[token] = value; }
  // Writes the value as it was set into `destination`, bit for bit. Not a
  // FLOAT64 result: those come back through the x87 stack, which would
  // quiet a signalling NaN before it reached the module. Counts the token
  // as refreshed.
  void CopyTo(VariableToken token, FLOAT64* destination);

  // A line saying which tokens were set but never refreshed, by a module or
  // for an element, so that nothing the gauge showed read them ("" when
  // every set token was): a wrong token is otherwise silent.
  std::string UnrefreshedNote() const;

 private:
  std::map<VariableToken, FLOAT64> values_;
  std::set<VariableToken> refreshed_;
};

// GaugeSound as the session arranges it.
struct SoundState {
  // The choice in force; until one is made, the system's own search.
  SoundLibrary library = SoundLibrary::kSystem;
  // The chosen stand-in's full path, under `present` and `no-terminate`.
  std::wstring stand_in_path;
  // TerminateSounds calls any module made in this session.
  int32_t terminate_calls = 0;
  // The library's TerminateSounds, as the module's last lookup found it.
  int32_t(GAUGE_CALL* real_terminate_sounds)(void) = nullptr;
};

// What the host is calling right now. Calls nest when a module's code
// reaches the host, which calls no module, so each guarded call keeps the
// one it replaced and puts it back.
struct CurrentCall {
  const CallTarget* target = nullptr;     // null outside every call
  const std::string* activity = nullptr;  // "service 6 (preupdate) at scenario line 4"
  // What the host code the module called had to say before leaving the call.
  std::string stop_detail;
  // The load in flight: the file passed to LoadLibraryA, its frame, and
  // what to do with the image once the loader has mapped it, before its
  // entry point runs.
  const char* loading_path = nullptr;
  GuardedCallFrame* loading_frame = nullptr;
  void (*on_mapped)(const ImageView& image) = nullptr;
};

struct SessionState {
  CallLog log;
  PanelVariables variables;
  SoundState sound;
  CurrentCall call;
  // Set while the bench counts instructions; null otherwise.
  InstructionTally* instruction_tally = nullptr;
};

// The session open now, or null when none is. Only for code the module or
// the system calls without a way to hand it ours.
SessionState* ActiveSession();

// Makes `state` the open session (null: none). HostSession does this when
// it opens and closes; one session is open at a time.
void SetActiveSession(SessionState* state);
