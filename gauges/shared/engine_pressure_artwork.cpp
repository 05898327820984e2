#include "gauges/shared/engine_pressure_artwork.h"

#include <vector>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"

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

// Nine marks share the needle's range evenly while the figures run 0 to 1 in
// halves, then 1 to 2.5 in quarters: the scale is opened out above 1.
void DrawFuelFace(cairo_t* cr) {
  constexpr const char* kFigures[] = {"0", ".5", "1", nullptr, "1.5", nullptr, "2", nullptr, "2.5"};
  constexpr int kMarkCount = sizeof kFigures / sizeof kFigures[0];
  std::vector<Mark> marks;
  for (int mark = 0; mark < kMarkCount; ++mark) {
    marks.push_back({.angle = FuelAngle(kFuelMaximum * mark / (kMarkCount - 1)),
                     .kind = MarkKind::kMajor,
                     .figure = kFigures[mark]});
  }
  artwork::engine_dial::DrawBody(cr);
  artwork::engine_dial::DrawScale(cr, marks);
  artwork::engine_dial::DrawLegend(cr, "FUEL", "kg/cm\u00B2 \u00D7 10");
  artwork::engine_dial::DrawLetter(cr, "B");
}

void DrawOilFace(cairo_t* cr) {
  std::vector<Mark> marks;
  for (int reading = 0; reading <= 15; ++reading) {
    const bool figured = reading % 5 == 0 || reading > 10;
    static constexpr const char* kFigures[] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                               "8", "9", "10", "11", "12", "13", "14", "15"};
    marks.push_back({.angle = OilAngle(OilValueOfReading(reading)),
                     .kind = figured ? MarkKind::kMajor : MarkKind::kMinor,
                     .figure = figured ? kFigures[reading] : nullptr});
  }
  artwork::engine_dial::DrawBody(cr);
  artwork::engine_dial::DrawScale(cr, marks);
  artwork::engine_dial::DrawLegend(cr, "OIL", "kg/cm\u00B2");
}

}  // namespace engine_pressure
