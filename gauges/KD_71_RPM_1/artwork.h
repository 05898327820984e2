// KD_71_RPM_1's looks: the bitmaps of the engine RPM dial, and its needle at 2400 on the
// gallery sheet.
#pragma once

#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/shared/engine_rpm_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace KD_71_RPM_1 {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_rpm::kBitmaps,
                       {.shown = 2400,
                        .source_for = engine_rpm::SourceFor,
                        .sheet = {.from = 0, .to = 3600, .step = 400}});
}  // namespace KD_71_RPM_1
