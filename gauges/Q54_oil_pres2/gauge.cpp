/*
 * Builds the engine 2 oil pressure module; just name, tooltip and source differ from engine 1.
 */
#include "gauges/Q54_oil_pres2/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_oil_pres2::kGauge>();
