// KD71_coolant1's looks: the bitmaps of the coolant temperature dial, and its needle at 75 on the
// gallery sheet.
#pragma once

#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/shared/engine_temperature_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace KD71_coolant1 {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_temperature::kCoolantBitmaps,
                       {.shown = 75,
                        .source_for = engine_temperature::SourceFor,
                        .sheet = {.from = 461, .to = 713, .step = 18}});
}  // namespace KD71_coolant1
