/*
 * Records played steps together with a snapshot of the process at each module's load, and rebuilds
 * from them a sequence that one module can replay alone. Steps are numbered from the start of the
 * run; Trim drops old ones from the front and advances base_, so a number stays valid while its
 * place in the deque shifts. Add comes before SetReferenceDelta, which writes to the newest entry.
 */
#include "host/fuzz/step_log.h"

#include <algorithm>
#include <cstdlib>

void StepLog::Add(const Step& step) {
  log_.push_back({.step = step, .module_reference_delta = 0});
  if (step.kind == StepKind::kSet) set_tokens_.insert(step.number);
}

void StepLog::MarkLoad(int g, const model::SoundLoader& sound, const model::PanelValues& values,
                       const std::vector<uint32_t>& tokens) {
  LoadPoint point{.log_index = end(),
                  .on_disk = sound.on_disk(),
                  .sound_loaded = sound.loaded(),
                  .loaded_has_terminate = sound.has_terminate(),
                  .sound_references = sound.references(),
                  .values = {}};
  for (uint32_t token : tokens) point.values.push_back({token, values.Bits(token)});
  load_points_[g] = point;
}

void StepLog::Trim() {
  // The oldest load point decides: with loads at 40 and 90, steps 0 to 39 go.
  size_t keep_from = end();
  for (const LoadPoint& point : load_points_) keep_from = std::min(keep_from, point.log_index);
  while (base_ < keep_from) {
    log_.pop_front();
    ++base_;
  }
}

std::vector<Step> StepLog::Projection(int g, const std::vector<uint32_t>& tokens) const {
  const LoadPoint& point = load_points_[g];
  std::vector<Step> steps;
  // The loaded copy may differ from the file now on disk, so its kind is put there, loaded, and
  // then replaced.
  if (point.sound_loaded) {
    steps.push_back(SoundStep(point.loaded_has_terminate ? SoundLibrary::kPresent
                                                         : SoundLibrary::kNoTerminate));
    for (int32_t i = 0; i < point.sound_references; ++i) {
      steps.push_back(ProcessStep(StepKind::kHostLoadSound));
    }
  }
  steps.push_back(SoundStep(point.on_disk));
  for (const auto& [token, bits] : point.values) {
    // Zeros are left out because a replay starts with variables at 0.
    if (bits != 0) steps.push_back(SetStep(token, bits));
  }
  for (size_t i = std::max(point.log_index, base_); i < end(); ++i) {
    const Logged& logged = log_[i - base_];
    Step step = logged.step;
    if (step.gauge == g) {
      step.gauge = 0;
      steps.push_back(step);
    } else if (step.process_wide()) {
      // The binary search needs `tokens` sorted.
      if (step.kind != StepKind::kSet ||
          std::binary_search(tokens.begin(), tokens.end(), step.number)) {
        steps.push_back(step);
      }
    } else {
      // A delta of -2 becomes two host frees.
      for (int32_t d = 0; d < std::abs(logged.module_reference_delta); ++d) {
        steps.push_back(ProcessStep(logged.module_reference_delta > 0 ? StepKind::kHostLoadSound
                                                                      : StepKind::kHostFreeSound));
      }
    }
  }
  return steps;
}
