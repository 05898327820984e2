#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/KD_71_RPM_2/gauge.h"
#include "gauges/shared/engine_rpm_artwork.h"
#include "tools/artwork/artwork.h"

namespace artwork {
namespace {

// One row per module. A needle gauge names its description, so the name and
// the ids its records use come from the gauge code itself.
constexpr GaugeArtwork kRegisteredGauges[] = {
    NeedleGaugeArtwork(KD_71_RPM_1::kGauge, engine_rpm::kArtwork),
    NeedleGaugeArtwork(KD_71_RPM_2::kGauge, engine_rpm::kArtwork),
};

}  // namespace

std::span<const GaugeArtwork> RegisteredGauges() { return kRegisteredGauges; }

const GaugeArtwork* FindGauge(std::string_view gauge_name) {
  for (const GaugeArtwork& gauge : kRegisteredGauges) {
    if (gauge_name == gauge.gauge_name) return &gauge;
  }
  return nullptr;
}

}  // namespace artwork
