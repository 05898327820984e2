// Q54_oil_temp2: engine 2 oil inlet temperature, held at 130 at the top.
#pragma once

#include "gauges/shared/engine_temperature.h"

namespace Q54_oil_temp2 {
inline constexpr NeedleGaugeDescription kGauge =
    engine_temperature::OilTemperatureGauge("Q54_oil_temp2", "Oil Temp Engine 2", 571);
}
