// Q54_oil_pres's looks: the bitmaps of the oil pressure dial, and its needle at 80 on the
// gallery sheet.
#pragma once

#include "gauges/Q54_oil_pres/gauge.h"
#include "gauges/shared/engine_pressure_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace Q54_oil_pres {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_pressure::kOilBitmaps,
                       {.shown = 80,
                        .source_for = engine_pressure::SourceFor,
                        .sheet = {.from = 0, .to = 32400, .step = 3600}});
}  // namespace Q54_oil_pres
