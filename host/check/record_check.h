// The gauge definition model: every rule a module's records must keep, each
// breach one line saying what was expected and what was found.
#pragma once

#include <string>
#include <vector>

#include "host/core/loading/module_problem.h"
#include "host/core/panel/gauge_walk.h"
#include "host/core/session/module.h"

// Every breach, the walk's own problems first, the records' geometry
// (GeometryProblems) last.
std::vector<ModuleProblem> CheckRecords(const Module& module, const GaugeWalk& walk);
