// The bitmaps a module carries: exactly those its elements name, each a
// bottom-up DIB in US English.
#pragma once

#include <string>
#include <vector>

#include "host/core/gauge_walk.h"
#include "host/core/module.h"

std::vector<std::string> CheckBitmaps(const Module& module, const GaugeWalk& walk);
