// Q54_oil_pres2: engine 2 oil pressure; the same events as engine 1.
#pragma once

#include "gauges/shared/engine_pressure.h"

namespace Q54_oil_pres2 {
inline constexpr NeedleGaugeDescription kGauge =
    engine_pressure::OilPressureGauge("Q54_oil_pres2", "Oil Pressure Engine 2", 572);
}
