#include "tools/artwork/registry.h"

#include "gauges/HVRMapswitch1/artwork.h"
#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"
#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/KD_71_RPM_2/gauge.h"
#include "gauges/Q54_Fuel_Pres/gauge.h"
#include "gauges/Q54_asi_kph1/artwork.h"
#include "gauges/Q54_oil_pres/gauge.h"
#include "gauges/Q54_oil_pres2/gauge.h"
#include "gauges/Q54_oil_temp/gauge.h"
#include "gauges/Q54_oil_temp2/gauge.h"
#include "gauges/shared/engine_pressure_artwork.h"
#include "gauges/shared/engine_rpm_artwork.h"
#include "gauges/shared/engine_temperature_artwork.h"

namespace artwork {
namespace {

// One row per module. A needle gauge names its description, so the name and
// the ids its records use come from the gauge code itself.
constexpr GaugeArtwork kRegisteredGauges[] = {
    NeedleGaugeArtwork(KD_71_RPM_1::kGauge, engine_rpm::kArtwork),
    NeedleGaugeArtwork(KD_71_RPM_2::kGauge, engine_rpm::kArtwork),
    NeedleGaugeArtwork(Q54_Fuel_Pres::kGauge, engine_pressure::kFuelArtwork),
    NeedleGaugeArtwork(Q54_oil_pres::kGauge, engine_pressure::kOilArtwork),
    NeedleGaugeArtwork(Q54_oil_pres2::kGauge, engine_pressure::kOilArtwork),
    NeedleGaugeArtwork(Q54_oil_temp::kGauge, engine_temperature::kOilArtwork),
    NeedleGaugeArtwork(Q54_oil_temp2::kGauge, engine_temperature::kOilArtwork),
    NeedleGaugeArtwork(KD71_coolant1::kGauge, engine_temperature::kCoolantArtwork),
    NeedleGaugeArtwork(KD71_coolant2::kGauge, engine_temperature::kCoolantArtwork),
    NeedleGaugeArtwork(Q54_asi_kph1::kGauge, Q54_asi_kph1::kArtwork),
    {.gauge_name = HVRMapswitch1::kGaugeName,
     .bitmaps = HVRMapswitch1::kArtwork,
     .needle_gauge = nullptr},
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
