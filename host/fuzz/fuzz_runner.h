// One host action of the fuzzer, played on the real modules and on their
// models side by side, and everything compared after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel_gauge.h"
#include "host/core/sound_control.h"
#include "tests/model/module_model.h"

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

struct Step {
  StepKind kind = StepKind::kUpdate;
  int gauge = -1;       // index of the module, -1 for process-wide steps
  uint32_t number = 0;  // service id, token or mouse flags
  uint64_t bits = 0;    // the value a set writes
  PixelPoint point{};   // clicks
  SoundLibrary sound = SoundLibrary::kAbsent;

  bool process_wide() const { return kind >= StepKind::kSet; }
};

// The Linkage's release routine, FreeLibrary, a fresh load and the
// initialise routine. False when the image outlived FreeLibrary.
bool ReloadGauge(PanelGauge& gauge);

// The step as a line of a `gaugehost run` scenario; a reload, which a
// scenario cannot say, as a comment.
std::string ScenarioLine(const Step& step);

// What the model expected after a step and what was seen instead.
struct Mismatch {
  int gauge = -1;  // the module to blame, -1 when none can be
  std::string expected;
  std::string got;
  // The model's view of the step, for a reproducer's expectations.
  model::Outcome outcome;
  int32_t references = 0;  // of the blamed module
  int32_t terminate_calls = 0;
  bool sound_loaded = false;
};

class Runner {
 public:
  // Plays on these modules, fresh as the models take them: every model
  // starts as a freshly loaded module in a process without GaugeSound.
  explicit Runner(std::vector<PanelGauge*> gauges);

  // Plays one step and checks it; `where` goes into every activity so a
  // module that faults is named with the step it faulted in.
  std::optional<Mismatch> Play(const Step& step, const std::string& where);

  size_t gauge_count() const { return gauges_.size(); }
  PanelGauge& gauge(size_t i) { return *gauges_[i]; }
  const model::ModuleModel& model(size_t i) const { return models_[i]; }
  const model::PanelValues& values() const { return values_; }
  const model::SoundLoader& sound() const { return sound_; }
  int32_t host_references() const { return host_references_; }
  // References the modules hold, by the models.
  int32_t module_references() const;
  // The module whose GaugeSound calls came last: blamed for a loader state
  // no module's own count accounts for.
  int last_sound_user() const { return last_sound_user_; }
  // What the model expected of the step played last.
  const model::Outcome& last_expected() const { return last_expected_; }

 private:
  std::optional<Mismatch> Compare(int gauge, const model::Outcome& expected,
                                  const model::Outcome& seen);
  // `sound_released`: the step gave back the last reference, by the model.
  std::optional<Mismatch> CheckReferences(int gauge, bool sound_released);
  Mismatch Differs(int gauge, std::string expected, std::string got, const model::Outcome& outcome);

  std::vector<PanelGauge*> gauges_;
  std::vector<model::ModuleModel> models_;
  model::PanelValues values_;
  model::SoundLoader sound_;
  SoundControl sound_control_;
  int32_t host_references_ = 0;
  int32_t terminate_calls_before_ = 0;
  int last_sound_user_ = -1;
  uint32_t released_count_ = 0;
  model::Outcome last_expected_;
};

// Text as `run` shows it, for messages.
std::string OutcomeText(const model::Outcome& outcome);
std::string ExpectationLines(const Mismatch& mismatch);
