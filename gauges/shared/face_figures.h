// The figures engraved on our faces, one table per face: for each figured
// mark, the value the needle shows when it points at the mark and the
// figure's text, in the order the needle meets them (values rising). The
// artwork tool draws every face's figures from these tables, and the host
// reads them to say which figure a needle points at; the gauges'
// expectations ("mark" rows) say the same, and a test holds the two
// together. Plain data: no drawing here, and no module carries it.
#pragma once

#include <span>
#include <string_view>

#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"
#include "gauges/Q54_asi_kph1/gauge.h"
#include "gauges/shared/engine_pressure.h"
#include "gauges/shared/engine_rpm.h"
#include "gauges/shared/engine_temperature.h"

struct FaceFigure {
  double value;      // what the needle shows when it points at the mark
  const char* text;  // the figure as engraved
};

namespace face_figures {

// Engine RPM, figured 14 to 44: up to 28 a figure is hundreds of RPM; above
// it the sixteen marks 28..44 share 2800..4600 evenly, so 44 carries 4600.
inline constexpr FaceFigure kEngineRpm[] = {
    {1400, "14"}, {1600, "16"}, {1800, "18"}, {2000, "20"}, {2200, "22"}, {2400, "24"},
    {2600, "26"}, {2800, "28"}, {3025, "30"}, {3250, "32"}, {3475, "34"}, {3700, "36"},
    {3925, "38"}, {4150, "40"}, {4375, "42"}, {4600, "44"},
};

// Fuel pressure, nine even marks over 0..5 figured 0 to 2.5 (the mark 2.5
// carries 5); the marks between 1 and 1.5, 1.5 and 2, 2 and 2.5 are bare.
inline constexpr FaceFigure kFuelPressure[] = {
    {0, "0"}, {0.625, ".5"}, {1.25, "1"}, {2.5, "1.5"}, {3.75, "2"}, {5, "2.5"},
};

// Oil pressure, 0 to 10 over the first half of 0..200, 10 to 15 over the
// second.
inline constexpr FaceFigure kOilPressure[] = {
    {0, "0"},    {50, "5"},   {100, "10"}, {120, "11"},
    {140, "12"}, {160, "13"}, {180, "14"}, {200, "15"},
};

// Oil inlet temperature, each figure the value of its mark.
inline constexpr FaceFigure kOilTemperature[] = {
    {0, "0"},     {25, "25"},   {50, "50"},   {100, "100"}, {110, "110"},
    {120, "120"}, {130, "130"}, {140, "140"}, {150, "150"},
};

// Coolant temperature, each figure the value of its mark.
inline constexpr FaceFigure kCoolantTemperature[] = {
    {0, "0"},   {20, "20"}, {40, "40"},   {50, "50"},   {60, "60"},
    {70, "70"}, {80, "80"}, {100, "100"}, {120, "120"}, {130, "130"},
};

// Airspeed, lettered in tens of km/h: a figure every 100.
inline constexpr FaceFigure kAirspeed[] = {
    {100, "10"}, {200, "20"}, {300, "30"}, {400, "40"}, {500, "50"}, {600, "60"}, {700, "70"},
};

// The figure `figures` puts on the mark the needle shows `value` on, or null
// for a bare mark.
constexpr const char* FigureOn(std::span<const FaceFigure> figures, double value) {
  for (const FaceFigure& figure : figures) {
    if (figure.value == value) return figure.text;
  }
  return nullptr;
}

// Which face each of our gauges shows, by gauge name, with the needle's
// calibration table the face was drawn for: a needle placed by another
// table does not point at these figures.
struct GaugeFigures {
  const char* gauge_name;
  std::span<const FaceFigure> figures;  // empty: the face carries none
  std::span<const NonlinearityPoint> calibration;
};

inline constexpr GaugeFigures kGauges[] = {
    {"KD_71_RPM_1", kEngineRpm, engine_rpm::kCalibration},
    {"KD_71_RPM_2", kEngineRpm, engine_rpm::kCalibration},
    {"Q54_oil_pres", kOilPressure, engine_pressure::kOilCalibration},
    {"Q54_oil_pres2", kOilPressure, engine_pressure::kOilCalibration},
    {"Q54_oil_temp", kOilTemperature, engine_temperature::kOilCalibration},
    {"Q54_oil_temp2", kOilTemperature, engine_temperature::kOilCalibration},
    {"KD71_coolant1", kCoolantTemperature, KD71_coolant1::kCalibration.points},
    {"KD71_coolant2", kCoolantTemperature, KD71_coolant2::kCalibration.points},
    {"Q54_Fuel_Pres", kFuelPressure, engine_pressure::kFuelCalibration},
    {"Q54_asi_kph1", kAirspeed, Q54_asi_kph1::kCalibration},
    // The map switch's plate carries words, not figures.
    {"HVRMapswitch1", {}, {}},
};

// The row of the gauge named `gauge_name`, or null when it is not ours.
constexpr const GaugeFigures* FindGauge(std::string_view gauge_name) {
  for (const GaugeFigures& gauge : kGauges) {
    if (gauge_name == gauge.gauge_name) return &gauge;
  }
  return nullptr;
}

}  // namespace face_figures
