// KD_71_RPM_2's looks: the bitmaps of the engine RPM dial, and its needle at 3600 on the
// gallery sheet.
#pragma once

#include "gauges/KD_71_RPM_2/gauge.h"
#include "gauges/shared/engine_rpm_artwork.h"
#include "gauges/shared/gauge_artwork.h"

namespace KD_71_RPM_2 {
inline constexpr GaugeArtwork kArtwork =
    NeedleGaugeArtwork(kGauge, engine_rpm::kBitmaps,
                       {.shown = 3600,
                        .source_for = engine_rpm::SourceFor,
                        .sheet = {.from = 0, .to = 3600, .step = 400}});
}  // namespace KD_71_RPM_2
