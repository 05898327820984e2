// The artwork tool's registry: every module gauges/modules.txt lists, by
// gauge name, in the list's order, with its folder's GaugeArtwork.
#pragma once

#include <span>
#include <string_view>

#include "gauges/shared/gauge_artwork.h"

namespace artwork {

std::span<const GaugeArtwork> RegisteredGauges();

// Null when no gauge of that name is registered.
const GaugeArtwork* FindGauge(std::string_view gauge_name);

}  // namespace artwork
