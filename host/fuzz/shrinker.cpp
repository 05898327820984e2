/*
 * Replays a step sequence on one module and cuts it down while it still disagrees with the model.
 * Shrink builds shorter candidates, screens them with KeepsInstanceLives and passes the rest to
 * Replay. Replay resets GaugeSound, the module and the written variables before each run, so
 * candidates are judged from the same start.
 */
#include "host/fuzz/shrinker.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "host/core/session/sound_control.h"

std::optional<Replayed> Replay(HostSession& session, PanelGauge& gauge,
                               const std::set<uint32_t>& written, const std::vector<Step>& steps) {
  // The reset comes before the Runner is built, because its models start as a freshly loaded
  // module without GaugeSound.
  UnloadSoundLibrary();
  ReloadGauge(gauge);
  for (uint32_t token : written) session.variables().Set(token, 0.0);
  Runner replay(session, {&gauge});
  for (size_t i = 0; i < steps.size(); ++i) {
    if (auto mismatch = replay.Play(steps[i], "fuzz replay step " + std::to_string(i + 1))) {
      return Replayed{.index = i, .mismatch = *mismatch};
    }
  }
  return std::nullopt;
}

bool KeepsInstanceLives(const std::vector<Step>& steps) {
  int live = 0;
  for (const Step& step : steps) {
    if (step.kind == StepKind::kPreinit) ++live;
    // The decrement runs for PreKill steps alone: preinit, prekill, prekill reaches -1 and fails.
    if (step.kind == StepKind::kPrekill && --live < 0) return false;
    const bool needs_instance = step.kind != StepKind::kPreinit &&
                                step.kind != StepKind::kPrekill && step.kind != StepKind::kReload &&
                                !step.process_wide();
    if (needs_instance && live == 0) return false;
  }
  return true;
}

std::optional<Replayed> Shrink(HostSession& session, PanelGauge& gauge,
                               const std::set<uint32_t>& written, std::vector<Step>* steps) {
  int replays = 1;
  auto failing = Replay(session, gauge, written, *steps);
  if (!failing) return std::nullopt;
  steps->resize(failing->index + 1);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto in_budget = [&] {
    const std::chrono::duration<double> spent = Clock::now() - start;
    return replays < kMostReplays && spent.count() < kMostShrinkSeconds;
  };
  size_t chunk = std::max<size_t>(1, steps->size() / 2);
  while (in_budget()) {
    bool dropped = false;
    for (size_t from = 0; from < steps->size() && steps->size() > 1 && in_budget();) {
      std::vector<Step> candidate(steps->begin(), steps->begin() + from);
      candidate.insert(candidate.end(), steps->begin() + std::min(from + chunk, steps->size()),
                       steps->end());
      if (!KeepsInstanceLives(candidate)) {
        from += chunk;
        continue;
      }
      ++replays;
      if (auto again = Replay(session, gauge, written, candidate)) {
        // Steps after the new failure go too. The position stays put, since what followed the
        // dropped chunk now begins there.
        candidate.resize(again->index + 1);
        *steps = std::move(candidate);
        failing = again;
        dropped = true;
      } else {
        from += chunk;
      }
    }
    if (!dropped) {
      // A pass that drops nothing halves the chunk, say 5 to 2 to 1; such a pass at 1 ends the
      // loop.
      if (chunk == 1) break;
      chunk /= 2;
    }
  }
  return failing;
}
