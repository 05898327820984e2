/*
 * Builds the engine 1 oil pressure module, reading source 562.
 */
#include "gauges/Q54_oil_pres/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_oil_pres::kGauge>();
