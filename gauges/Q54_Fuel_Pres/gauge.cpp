/*
 * Builds the fuel pressure module; kGauge is a template argument, so it must stay constexpr.
 */
#include "gauges/Q54_Fuel_Pres/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_Fuel_Pres::kGauge>();
