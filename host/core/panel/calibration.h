// A needle's calibration table, read from the module that holds it.
#pragma once

#include <string>
#include <vector>

#include "host/core/session/module.h"
#include "runtime/gauge_records.h"

// The table as the module holds it. Throws HostError naming `owner` when no
// table the host can read is there.
std::vector<NonlinearityPoint> ReadCalibration(const Module& module, const NeedleElement& needle,
                                               const std::string& owner);
