/*
 * Builds the engine 2 coolant module, with source 456 and its own calibration points.
 */
#include "gauges/KD71_coolant2/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<KD71_coolant2::kGauge>();
