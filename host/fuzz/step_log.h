// What the fuzzer has played since each module's (re)load: enough to pick
// out one module's part afterwards and replay it alone as a reproducer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "host/fuzz/step.h"
#include "tests/model/module_model.h"

// A module's steps since its load are kept for its reproducer; past this
// many it is due for a reload at the start of a sequence, which bounds the
// work.
inline constexpr size_t kMostStepsPerLoad = 12000;

// The process as it was when a module was (re)loaded: what its reproducer
// must set up before the module's own steps.
struct LoadPoint {
  size_t log_index = 0;  // of the first step after the load
  SoundLibrary on_disk = SoundLibrary::kAbsent;
  bool sound_loaded = false;
  bool loaded_has_terminate = false;
  int32_t sound_references = 0;
  std::vector<std::pair<uint32_t, uint64_t>> values;  // of the tokens it reads
};

// One step as it was played.
struct Logged {
  Step step;
  // Change in the references all modules hold, by the models.
  int32_t module_reference_delta = 0;
};

// The steps played, from the oldest load point of any module on. Every
// module starts loaded at index 0, in a process without GaugeSound and with
// every variable 0, as the fuzzer's first step finds it.
class StepLog {
 public:
  explicit StepLog(size_t gauge_count) : load_points_(gauge_count) {}

  // Logs a step about to be played.
  void Add(const Step& step);
  // How the step logged last changed the references the modules hold.
  void SetReferenceDelta(int32_t delta) { log_.back().module_reference_delta = delta; }
  // Module g has just been (re)loaded, the process being as `sound` and
  // `values` say; `tokens` are those it reads.
  void MarkLoad(int g, const model::SoundLoader& sound, const model::PanelValues& values,
                const std::vector<uint32_t>& tokens);
  // Module g has been loaded for more than kMostStepsPerLoad steps.
  bool ReloadDue(int g) const { return end() - load_points_[g].log_index > kMostStepsPerLoad; }
  // Forgets the steps before every module's load point.
  void Trim();

  // Every token a step has set since the fuzzer began.
  const std::set<uint32_t>& set_tokens() const { return set_tokens_; }

  // Module g's steps since its load, up to the step logged last, as a
  // sequence that plays on module g alone (as module 0): the process set
  // up as at its load, then its own steps, the sets of the `tokens` it
  // reads and the other process-wide steps; other modules' references to
  // GaugeSound stand in as the host's.
  std::vector<Step> Projection(int g, const std::vector<uint32_t>& tokens) const;

 private:
  size_t end() const { return base_ + log_.size(); }

  std::deque<Logged> log_;
  size_t base_ = 0;  // the index of log_.front()
  std::vector<LoadPoint> load_points_;
  std::set<uint32_t> set_tokens_;
};
