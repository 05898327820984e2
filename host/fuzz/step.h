// One host action of the fuzzer: what it is, which module it goes to and
// its arguments, and how a `gaugehost run` scenario writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/session/sound_library.h"
#include "runtime/gauge_records.h"

enum class StepKind : uint8_t {
  kPreinit,  // a new live instance: PreInitialize
  kPrekill,  // a live instance ends: PreKill
  kService,  // any other service id
  kUpdate,   // PreUpdate, elements, PreDraw
  kElements,
  kClick,    // the click area must answer one of the flags
  kHandler,  // any flags reach the handler
  kReload,   // FreeLibrary by the host, then a fresh load
  // Process-wide: no module is called.
  kSet,
  kSound,
  kHostLoadSound,
  kHostFreeSound,
};
inline constexpr size_t kStepKindCount = static_cast<size_t>(StepKind::kHostFreeSound) + 1;

struct Step {
  StepKind kind = StepKind::kUpdate;
  int gauge = -1;       // index of the module, -1 for process-wide steps
  uint32_t number = 0;  // service id, token or mouse flags
  uint64_t bits = 0;    // the value a set writes
  PixelPoint point{};   // clicks
  SoundLibrary sound = SoundLibrary::kAbsent;

  bool process_wide() const { return kind >= StepKind::kSet; }
};

// The steps of each kind, with what a kind needs and nothing else.
Step ProcessStep(StepKind kind);  // host-load-sound, host-free-sound
Step SoundStep(SoundLibrary sound);
Step SetStep(uint32_t token, uint64_t bits);
// A step of module `gauge`; `number` is the service id or mouse flags.
Step GaugeStep(StepKind kind, int gauge, uint32_t number = 0);

// The kind as scenarios name it ("preinit", "host-load-sound"; "reload",
// which a scenario cannot say): the word of coverage counts too.
const char* StepKindWord(StepKind kind);

// The step as a line of a `gaugehost run` scenario; a reload, which a
// scenario cannot say, as a comment.
std::string ScenarioLine(const Step& step);

// A value's bit pattern as scenarios write it: "0x" and 16 hex digits.
std::string BitsWord(uint64_t bits);
