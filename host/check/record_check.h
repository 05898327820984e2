// The gauge definition model: every rule a module's records must keep, each
// breach one line saying what was expected and what was found.
#pragma once

#include <string>
#include <vector>

#include "host/core/gauge_walk.h"
#include "host/core/module.h"

std::vector<std::string> CheckRecords(const Module& module, const GaugeWalk& walk);
