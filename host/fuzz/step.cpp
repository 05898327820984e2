/*
 * Builds the fuzzer's steps and writes them as scenario lines. The builders fill in the fields
 * their kind uses and leave the others at Step's defaults, so a process-wide step keeps gauge -1.
 * ScenarioLine reads back the fields that belong to the kind, taking its word from StepKindWord
 * and a set's value through BitsWord.
 */
#include "host/fuzz/step.h"

#include <cstdio>

#include "host/core/panel/panel_gauge.h"
#include "host/core/text/value_text.h"

Step ProcessStep(StepKind kind) { return Step{.kind = kind}; }

Step SoundStep(SoundLibrary sound) {
  Step step{.kind = StepKind::kSound};
  step.sound = sound;
  return step;
}

Step SetStep(uint32_t token, uint64_t bits) {
  return Step{.kind = StepKind::kSet, .number = token, .bits = bits};
}

Step GaugeStep(StepKind kind, int gauge, uint32_t number) {
  return Step{.kind = kind, .gauge = gauge, .number = number};
}

const char* StepKindWord(StepKind kind) {
  // Indexed by the kind's value, so the words must stand in StepKind's order; a kind added in the
  // middle shifts the rest.
  static const char* const kWords[kStepKindCount] = {
      "preinit", "prekill", "service", "update", "elements",        "click",
      "handler", "reload",  "set",     "sound",  "host-load-sound", "host-free-sound"};
  return kWords[static_cast<size_t>(kind)];
}

// From the bits themselves, never through a double: a double may pass
// through the x87 stack, which would quiet a signalling NaN.
std::string BitsWord(uint64_t bits) {
  // The prefix, 16 digits and the terminator take 19 of these bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
  return text;
}

std::string ScenarioLine(const Step& step) {
  const std::string word = StepKindWord(step.kind);
  switch (step.kind) {
    case StepKind::kService: {
      const char* name = ServiceWord(step.number);
      if (name != nullptr) return name;
      // An id without a word of its own: 999 is written in decimal, 1000 through HexNumber.
      return word + " " +
             (step.number < 1000 ? std::to_string(step.number) : HexNumber(step.number));
    }
    case StepKind::kClick:
    case StepKind::kHandler:
      return word + " " + std::to_string(step.point.x) + " " + std::to_string(step.point.y) + " " +
             HexNumber(step.number);
    case StepKind::kReload:
      return "# the host unloads the module and loads it again here (a scenario cannot)";
    case StepKind::kSet:
      return word + " " + std::to_string(step.number) + " " + BitsWord(step.bits);
    case StepKind::kSound:
      return word + " " + SoundLibraryName(step.sound);
    default:  // the kinds a scenario writes as one word
      return word;
  }
}
