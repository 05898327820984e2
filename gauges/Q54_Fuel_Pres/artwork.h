// Q54_Fuel_Pres's looks: the bitmaps of the fuel pressure dial, and its needle at 3 on the
// gallery sheet.
#pragma once

#include "gauges/Q54_Fuel_Pres/gauge.h"
#include "gauges/shared/engine_pressure_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace Q54_Fuel_Pres {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_pressure::kFuelBitmaps,
                       {.shown = 3,
                        .source_for = engine_pressure::SourceFor,
                        .sheet = {.from = 0, .to = 810, .step = 90}});
}  // namespace Q54_Fuel_Pres
