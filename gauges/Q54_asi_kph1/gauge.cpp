/*
 * Builds the airspeed module from source 61 and the eight-point calibration.
 */
#include "gauges/Q54_asi_kph1/gauge.h"

const GaugeModule kGaugeModule = NeedleGaugeModule<Q54_asi_kph1::kGauge>();
