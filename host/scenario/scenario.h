// A scenario file: one command a line, read whole before anything is played
// so that every mistake, on line 40 as on line 1, is found before line 1 runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/core/session/call_log.h"
#include "host/core/session/sound_library.h"
#include "runtime/gauge_records.h"

enum class CommandKind {
  kSound,
  kHostLoadSound,
  kHostFreeSound,
  kSet,
  kService,  // preinit, preupdate, predraw, prekill and `service ID`
  kElements,
  kUpdate,
  kClick,
  kHandler,
  kExpect,
};

enum class ExpectKind {
  kCalls,  // every call of the module, in order
  kRefresh,
  kEvents,
  kValue,
  kFrame,
  kResult,
  kLibrary,
  kNothing,
  kReferences,
  kLoaded,
  kTerminateCount,
  kViolations,
};

struct ScenarioCommand {
  size_t line = 0;
  std::string text;  // the command as written, without its comment
  CommandKind kind = CommandKind::kExpect;

  SoundLibrary sound = SoundLibrary::kAbsent;
  VariableToken token = 0;
  FLOAT64 value = 0;  // set, expect value
  // expect value V ~TOLERANCE: met by any value within TOLERANCE of V;
  // without one, V bit for bit.
  std::optional<double> tolerance;
  uint32_t service_id = 0;
  PixelPoint point{};
  uint32_t mouse_flags = 0;

  // "#2" on a panel: the action or expectation is of instance 2 alone;
  // 0 (kEveryInstance): every instance, in file order.
  uint32_t instance = 0;

  ExpectKind expect = ExpectKind::kNothing;
  std::vector<VariableToken> tokens;
  std::vector<SentEvent> events;
  std::vector<std::string> calls;  // spelled as ModuleCall::Spelled, for calls and library
  int64_t number = 0;              // frame, result, references, counts
  bool yes = false;                // loaded

  bool IsAction() const {
    return kind != CommandKind::kSound && kind != CommandKind::kSet && kind != CommandKind::kExpect;
  }
};

struct Scenario {
  std::string path;  // as the user wrote it, shown as messages show it (ShownPath)
  std::vector<ScenarioCommand> commands;
};

// The longest line a scenario may hold, in bytes; a longer one is refused.
inline constexpr size_t kLongestScenarioLine = size_t{1} << 20;

// Throws HostError with one line "SCENARIO:LINE: problem" for every
// malformed line. A byte-order mark at the start of the file is skipped; a
// file that is a module (it starts as a Windows library does) is named as
// such. A '#' starts a comment, except "#N" (a '#' and digits, a word of its
// own), which names a panel's instance N: "prekill #2", "expect #2 events
// 0x10201".
Scenario ReadScenario(const std::string& path);

// A mistake in a scenario line: "SCENARIO:LINE: problem", and its line.
struct ScenarioMistake {
  size_t line = 0;
  std::string text;
};

// The same, with the malformed lines' mistakes handed back in `mistakes`,
// in line order, and those lines left out of the commands, so that a
// caller can add mistakes of its own (an instance past the panel) and say
// them all in one round. Still throws for a file that is no scenario at all.
Scenario ReadScenario(const std::string& path, std::vector<ScenarioMistake>& mistakes);

// One line being read: its words, and the ways to take them apart that
// report a mistake naming the line.
class ScenarioLine;

// A kind of scenario line, or of expectation (the word after "expect"):
// how it is written, what it does in one line, an example, and how it is
// read. Parsing and every help text read these tables; a new kind is a row.
struct ScenarioWord {
  const char* name;
  const char* syntax;
  const char* help;
  const char* example;
  void (*read)(const ScenarioLine& line, ScenarioCommand& command);
};
std::span<const ScenarioWord> ScenarioVerbs();
std::span<const ScenarioWord> ScenarioExpectations();
