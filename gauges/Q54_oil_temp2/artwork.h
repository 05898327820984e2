// Q54_oil_temp2's looks: the bitmaps of the oil temperature dial, and its needle at 85 on the
// gallery sheet.
#pragma once

#include "gauges/Q54_oil_temp2/gauge.h"
#include "gauges/shared/engine_temperature_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace Q54_oil_temp2 {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_temperature::kOilBitmaps,
                       {.shown = 85,
                        .source_for = engine_temperature::SourceFor,
                        .sheet = {.from = 452, .to = 749, .step = 27}});
}  // namespace Q54_oil_temp2
