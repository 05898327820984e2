/*
 * Instantiates the shared needle module from the engine 1 coolant description, source 417.
 */
#include "gauges/KD71_coolant1/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<KD71_coolant1::kGauge>();
