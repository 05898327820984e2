/*
 * Builds the front RPM module, whose value callback also sends events.
 */
#include "gauges/KD_71_RPM_1/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<KD_71_RPM_1::kGauge>();
