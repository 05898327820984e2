// Q54_oil_pres: engine 1 oil pressure, with the pair of events per update.
#pragma once

#include "gauges/shared/engine_pressure.h"

namespace Q54_oil_pres {
inline constexpr NeedleGaugeDescription kGauge =
    engine_pressure::OilPressureGauge("Q54_oil_pres", "Oil Pressure Engine 1", 562);
}
