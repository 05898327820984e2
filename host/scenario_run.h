// Plays a scenario on one loaded module, printing every call grouped under
// the line that caused it and judging each expectation.
#pragma once

#include "host/gauge_walk.h"
#include "host/module.h"
#include "host/scenario.h"

// 0 when every expectation was met, 1 otherwise. Throws HostError for what
// stops the run (a missing sound directory, a record that is not code).
int RunScenario(Module& module, const GaugeWalk& walk, const Scenario& scenario);
