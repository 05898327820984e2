/*
 * Builds the engine 2 oil temperature module, reading source 571.
 */
#include "gauges/Q54_oil_temp2/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_oil_temp2::kGauge>();
