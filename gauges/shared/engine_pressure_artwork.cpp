#include "gauges/shared/engine_pressure_artwork.h"

#include <vector>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"
#include "gauges/shared/face_figures.h"

namespace engine_pressure {
namespace {

using artwork::engine_dial::Mark;
using artwork::engine_dial::MarkKind;

double FuelAngle(double value) {
  return needle_placement::NeedleAngle(kFuelCalibration, kNeedlePosition, value);
}

double OilAngle(double value) {
  return needle_placement::NeedleAngle(kOilCalibration, kNeedlePosition, value);
}

// The oil dial reads 0 to 10 over the first half of the needle's range and
// is opened out from 10 to 15 over the second.
double OilValueOfReading(int reading) {
  const double top = kOilCalibration[1].value;
  constexpr int kOpenedFrom = 10;
  constexpr int kTopReading = 15;
  if (reading <= kOpenedFrom) return top / 2.0 * reading / kOpenedFrom;
  return top / 2.0 + top / 2.0 * (reading - kOpenedFrom) / (kTopReading - kOpenedFrom);
}

}  // namespace

// Nine long marks share the needle's range evenly while the figures run 0 to
// 1 in halves, then 1 to 2.5 in quarters: the scale is opened out above 1.
void DrawFuelFace(cairo_t* cr) {
  constexpr int kMarkCount = 9;
  std::vector<Mark> marks;
  for (int mark = 0; mark < kMarkCount; ++mark) {
    const double value = kFuelMaximum * mark / (kMarkCount - 1);
    marks.push_back({.angle = FuelAngle(value),
                     .kind = MarkKind::kMajor,
                     .figure = face_figures::FigureOn(face_figures::kFuelPressure, value)});
  }
  artwork::engine_dial::DrawBody(cr);
  artwork::engine_dial::DrawScale(cr, marks);
  artwork::engine_dial::DrawLegend(cr, "FUEL", "kg/cm\u00B2 \u00D7 10");
  artwork::engine_dial::DrawLetter(cr, "B");
}

void DrawOilFace(cairo_t* cr) {
  std::vector<Mark> marks;
  // A mark at every reading, long where it is figured (every 5, and every
  // one above 10).
  for (int reading = 0; reading <= 15; ++reading) {
    const double value = OilValueOfReading(reading);
    const char* figure = face_figures::FigureOn(face_figures::kOilPressure, value);
    marks.push_back({.angle = OilAngle(value),
                     .kind = figure != nullptr ? MarkKind::kMajor : MarkKind::kMinor,
                     .figure = figure});
  }
  artwork::engine_dial::DrawBody(cr);
  artwork::engine_dial::DrawScale(cr, marks);
  artwork::engine_dial::DrawLegend(cr, "OIL", "kg/cm\u00B2");
}

}  // namespace engine_pressure
