// Q54_oil_temp: engine 1 oil inlet temperature, held at 130 at the top.
#pragma once

#include "gauges/shared/engine_temperature.h"

namespace Q54_oil_temp {
inline constexpr NeedleGaugeDescription kGauge =
    engine_temperature::OilTemperatureGauge("Q54_oil_temp", "Oil Temp Engine 1", 561);
}
