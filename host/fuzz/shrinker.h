// A failing module's steps cut down to a short reproducer: replayed on that
// module alone, freshly loaded, and dropped a chunk at a time while the
// replay still fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_gauge.h"
#include "host/fuzz/runner.h"
#include "host/fuzz/step.h"

// The shrinking stops after this many replays or this long, keeping what
// it has: a reproducer is for reading, not for being the shortest.
inline constexpr int kMostReplays = 600;
inline constexpr double kMostShrinkSeconds = 60.0;

// Where a replay first disagreed with the model.
struct Replayed {
  size_t index;  // in the steps replayed
  Mismatch mismatch;
};

// Plays `steps` (all of module 0) on `gauge` freshly loaded, in a process
// without GaugeSound and with each variable in `written` back at 0, as a
// `gaugehost run` of the same steps would find it; where the first
// disagreement is, if any.
std::optional<Replayed> Replay(HostSession& session, PanelGauge& gauge,
                               const std::set<uint32_t>& written, const std::vector<Step>& steps);

// A reproducer keeps instance lives as the host does: no call before an
// instance's PreInitialize, no PreKill without a live instance.
bool KeepsInstanceLives(const std::vector<Step>& steps);

// Replays `steps`, cuts them after the first disagreement, then drops
// chunks while the replay still fails and instance lives are kept, halving
// the chunk when none can go, within the replay and time budgets. `steps`
// ends as the shortest failing sequence found; the returned disagreement
// is its last step's, nullopt when the steps do not fail alone.
std::optional<Replayed> Shrink(HostSession& session, PanelGauge& gauge,
                               const std::set<uint32_t>& written, std::vector<Step>* steps);
