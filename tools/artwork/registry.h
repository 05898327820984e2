// The artwork tool's registry: every shipped gauge by name, with the
// bitmaps of its module.
#pragma once

#include <span>
#include <string_view>

#include "artwork/artwork.h"
#include "gauges/shared/needle_gauge.h"

namespace artwork {

struct GaugeArtwork {
  const char* gauge_name;
  std::span<const BitmapArtwork> bitmaps;
  // The needle gauge these bitmaps serve, or null for a gauge of another
  // kind; the tests check the bitmaps against its ids and calibration.
  const NeedleGaugeDescription* needle_gauge;
};

constexpr GaugeArtwork NeedleGaugeArtwork(const NeedleGaugeDescription& gauge,
                                          std::span<const BitmapArtwork> bitmaps) {
  return {.gauge_name = gauge.gauge_name, .bitmaps = bitmaps, .needle_gauge = &gauge};
}

std::span<const GaugeArtwork> RegisteredGauges();

// Null when no gauge of that name is registered.
const GaugeArtwork* FindGauge(std::string_view gauge_name);

}  // namespace artwork
