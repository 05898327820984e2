// The bitmaps a module carries: exactly those its elements name, each a
// bottom-up DIB in US English.
#pragma once

#include <string>
#include <vector>

#include "host/core/panel/gauge_walk.h"
#include "host/core/session/module.h"

std::vector<std::string> CheckBitmaps(const Module& module, const GaugeWalk& walk);
