// KD_71_RPM_1: engine 1 (front) RPM, with the two engine events.
#pragma once

#include "gauges/shared/engine_rpm.h"

namespace KD_71_RPM_1 {
inline constexpr NeedleGaugeDescription kGauge = engine_rpm::EngineRpmGauge(
    "KD_71_RPM_1", "Engine 1 (Front) RPM", 390, engine_rpm::FrontEngineRpmValue);
}
