#include "gauges/shared/engine_temperature_artwork.h"

#include <span>
#include <vector>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"
#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"

namespace engine_temperature {
namespace {

using artwork::engine_dial::Mark;
using artwork::engine_dial::MarkKind;

struct Graduation {
  double value;
  MarkKind kind;
  const char* figure;
};

// Each mark where the needles of the modules showing the face point for its
// value, midway between them where their tables differ, so that each
// module's needle lands on the mark's centre line within a fraction of a
// degree.
void DrawGraduations(cairo_t* cr, std::span<const std::span<const NonlinearityPoint>> calibrations,
                     std::span<const Graduation> graduations) {
  std::vector<Mark> marks;
  for (const Graduation& graduation : graduations) {
    double angle = 0.0;
    for (std::span<const NonlinearityPoint> calibration : calibrations) {
      angle += needle_placement::NeedleAngle(calibration, kNeedlePosition, graduation.value) /
               double(calibrations.size());
    }
    marks.push_back({.angle = angle, .kind = graduation.kind, .figure = graduation.figure});
  }
  artwork::engine_dial::DrawScale(cr, marks);
}

}  // namespace

void DrawOilFace(cairo_t* cr) {
  static constexpr Graduation kGraduations[] = {
      {0.0, MarkKind::kMajor, "0"},      {25.0, MarkKind::kMajor, "25"},
      {50.0, MarkKind::kMajor, "50"},    {60.0, MarkKind::kMinor, nullptr},
      {70.0, MarkKind::kMinor, nullptr}, {80.0, MarkKind::kMinor, nullptr},
      {90.0, MarkKind::kMinor, nullptr}, {100.0, MarkKind::kMajor, "100"},
      {110.0, MarkKind::kMajor, "110"},  {120.0, MarkKind::kMajor, "120"},
      {130.0, MarkKind::kMajor, "130"},  {140.0, MarkKind::kMajor, "140"},
      {150.0, MarkKind::kMajor, "150"},
  };
  static constexpr std::span<const NonlinearityPoint> kTables[] = {kOilCalibration};
  artwork::engine_dial::DrawBody(cr);
  DrawGraduations(cr, kTables, kGraduations);
  artwork::engine_dial::DrawLegend(cr, "OIL INLET", "\u00B0C");
  artwork::engine_dial::DrawLetter(cr, "O");
}

// Both coolant modules show this face; their tables put points 6 to 9 a
// pixel or two apart on the same marks.
void DrawCoolantFace(cairo_t* cr) {
  static constexpr Graduation kGraduations[] = {
      {0.0, MarkKind::kMajor, "0"},     {10.0, MarkKind::kMinor, nullptr},
      {20.0, MarkKind::kMajor, "20"},   {30.0, MarkKind::kMinor, nullptr},
      {40.0, MarkKind::kMajor, "40"},   {50.0, MarkKind::kMajor, "50"},
      {60.0, MarkKind::kMajor, "60"},   {70.0, MarkKind::kMajor, "70"},
      {80.0, MarkKind::kMajor, "80"},   {90.0, MarkKind::kMinor, nullptr},
      {100.0, MarkKind::kMajor, "100"}, {kCoolantLimitMark, MarkKind::kWarning, nullptr},
      {120.0, MarkKind::kMajor, "120"}, {130.0, MarkKind::kMajor, "130"},
  };
  static constexpr std::span<const NonlinearityPoint> kTables[] = {
      KD71_coolant1::kCalibration.points, KD71_coolant2::kCalibration.points};
  artwork::engine_dial::DrawBody(cr);
  DrawGraduations(cr, kTables, kGraduations);
  artwork::engine_dial::DrawLegend(cr, nullptr, "\u00B0C");
  artwork::engine_dial::DrawLetter(cr, "A");
}

}  // namespace engine_temperature
