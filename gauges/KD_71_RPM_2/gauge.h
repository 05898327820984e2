// KD_71_RPM_2: engine 2 (rear) RPM; sends no events.
#pragma once

#include "gauges/shared/engine_rpm.h"

namespace KD_71_RPM_2 {
inline constexpr NeedleGaugeDescription kGauge = engine_rpm::EngineRpmGauge(
    "KD_71_RPM_2", "Engine 2 (Rear) RPM", 708, engine_rpm::RearEngineRpmValue);
}
