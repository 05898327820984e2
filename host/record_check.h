// The gauge definition model: every rule a module's records must keep, each
// breach one line saying what was expected and what was found.
#pragma once

#include <string>
#include <vector>

#include "host/gauge_walk.h"
#include "host/module.h"

std::vector<std::string> CheckRecords(const Module& module, const GaugeWalk& walk);
