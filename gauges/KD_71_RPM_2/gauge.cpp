/*
 * Builds the rear RPM module on source 708, with an event-free callback.
 */
#include "gauges/KD_71_RPM_2/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<KD_71_RPM_2::kGauge>();
