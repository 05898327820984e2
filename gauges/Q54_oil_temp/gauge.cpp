/*
 * Builds the engine 1 oil temperature module, reading source 561.
 */
#include "gauges/Q54_oil_temp/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_oil_temp::kGauge>();
