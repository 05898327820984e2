// The fuzzer's steps played on the real modules and on their models side by
// side, and everything compared after each: values bit for bit, frames,
// the ordered calls, GaugeSound references and the loader's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/sound_control.h"
#include "host/fuzz/step.h"
#include "tests/model/module_model.h"

// The Linkage's release routine, FreeLibrary, a fresh load and the
// initialise routine. False when the image outlived FreeLibrary.
bool ReloadGauge(PanelGauge& gauge);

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
  // Plays on these modules of `session`, fresh as the models take them:
  // every model starts as a freshly loaded module in a process without
  // GaugeSound.
  Runner(HostSession& session, std::vector<PanelGauge*> gauges);

  // Plays one step and checks it; `where` goes into every activity so a
  // module that faults is named with the step it faulted in.
  std::optional<Mismatch> Play(const Step& step, const std::string& where);

  size_t gauge_count() const { return gauges_.size(); }
  const model::ModuleModel& model(size_t i) const { return models_[i]; }
  const model::PanelValues& values() const { return values_; }
  const model::SoundLoader& sound() const { return sound_; }
  int32_t host_references() const { return host_references_; }
  // References the modules hold, by the models.
  int32_t module_references() const;
  // What the model expected of the step played last.
  const model::Outcome& last_expected() const { return last_expected_; }

 private:
  std::optional<Mismatch> Compare(int gauge, const model::Outcome& expected,
                                  const model::Outcome& seen);
  // `sound_released`: the step gave back the last reference, by the model.
  std::optional<Mismatch> CheckReferences(int gauge, bool sound_released);
  Mismatch Differs(int gauge, std::string expected, std::string got, const model::Outcome& outcome);

  HostSession& session_;
  std::vector<PanelGauge*> gauges_;
  std::vector<model::ModuleModel> models_;
  model::PanelValues values_;
  model::SoundLoader sound_;
  SoundControl sound_control_;
  int32_t host_references_ = 0;
  int32_t terminate_calls_before_ = 0;
  // The module whose GaugeSound calls came last: blamed for a loader state
  // no module's own count accounts for.
  int last_sound_user_ = -1;
  uint32_t released_count_ = 0;
  model::Outcome last_expected_;
};

// Everything the fuzzer checked after the step, in the words of `expect`:
// the closing lines of a reproducer.
std::string ExpectationLines(const Mismatch& mismatch);
