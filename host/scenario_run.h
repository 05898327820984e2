// Plays a scenario on one loaded module, printing every call grouped under
// the line that caused it and judging each expectation.
#pragma once

#include "host/gauge_walk.h"
#include "host/module.h"
#include "host/scenario.h"

// 0 when every expectation was met, 1 otherwise. Throws HostError for what
// stops the run (a missing sound directory, a record that is not code).
int RunScenario(Module& module, const GaugeWalk& walk, const Scenario& scenario);

// Element `index`'s part of an update, as the panel host plays it: its own
// source record refreshed first when it names a token, then its value
// callback, whose result it returns. `activity` ends the description of the
// call that traces and errors give. Throws HostError when the source record
// is not writable data of the module.
FLOAT64 UpdateElement(Module& module, const WalkedElement& element, size_t index,
                      const std::string& activity);
