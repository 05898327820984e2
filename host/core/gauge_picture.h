// A gauge drawn as a panel shows it after an update: the face, each needle
// turned to the angle its calibration gives the callback's value, each icon
// at the frame its value shows. `render` writes it to a file, the preview
// sends it to the browser.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/core/canvas.h"
#include "host/core/gauge_walk.h"
#include "host/core/module.h"
#include "host/core/panel_gauge.h"

// A module's bitmaps by id, decoded once for every picture drawn of it
// while it stays loaded (the preview draws it many times a second).
using DecodedBitmaps = std::map<uint32_t, Picture>;

// The face, then every other element over it in tree order, as `updates`
// (one full update's) place them. Says what it drew in `summary`:
//   "495 x 503, element 1 (needle) value 2800 at 259.06 degrees"
// Throws HostError for a bitmap or element the host cannot draw. With
// `decoded`, bitmaps are taken from it and kept there.
Picture DrawGauge(const Module& module, const GaugeWalk& walk,
                  const std::vector<ElementUpdate>& updates, std::string& summary,
                  DecodedBitmaps* decoded = nullptr);

// The value range of a needle's calibration table, lowest first; false when
// the module holds no table the host can read.
bool CalibrationRange(const Module& module, const NeedleElement& needle, double& lowest,
                      double& highest);
