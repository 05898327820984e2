#include "gauges/shared/engine_temperature_artwork.h"

#include <span>
#include <vector>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"
#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"
#include "gauges/shared/face_figures.h"

namespace engine_temperature {
namespace {

using artwork::engine_dial::Mark;
using artwork::engine_dial::MarkKind;

// A mark by the value the needle shows on it; long where `figures` figures
// it, else short, or the red limit line.
struct Graduation {
  double value;
  bool limit = false;
};

// Each mark where the needles of the modules showing the face point for its
// value, midway between them where their tables differ, so that each
// module's needle lands on the mark's centre line within a fraction of a
// degree; its figure from `figures`.
void DrawGraduations(cairo_t* cr, std::span<const std::span<const NonlinearityPoint>> calibrations,
                     std::span<const Graduation> graduations, std::span<const FaceFigure> figures) {
  std::vector<Mark> marks;
  for (const Graduation& graduation : graduations) {
    double angle = 0.0;
    for (std::span<const NonlinearityPoint> calibration : calibrations) {
      angle += needle_placement::NeedleAngle(calibration, kNeedlePosition, graduation.value) /
               double(calibrations.size());
    }
    const char* figure = face_figures::FigureOn(figures, graduation.value);
    const MarkKind kind = graduation.limit    ? MarkKind::kWarning
                          : figure != nullptr ? MarkKind::kMajor
                                              : MarkKind::kMinor;
    marks.push_back({.angle = angle, .kind = kind, .figure = figure});
  }
  artwork::engine_dial::DrawScale(cr, marks);
}

}  // namespace

void DrawOilFace(cairo_t* cr) {
  // Four bare ticks between 50 and 100.
  static constexpr Graduation kGraduations[] = {
      {0.0},   {25.0},  {50.0},  {60.0},  {70.0},  {80.0},  {90.0},
      {100.0}, {110.0}, {120.0}, {130.0}, {140.0}, {150.0},
  };
  static constexpr std::span<const NonlinearityPoint> kTables[] = {kOilCalibration};
  artwork::engine_dial::DrawBody(cr);
  DrawGraduations(cr, kTables, kGraduations, face_figures::kOilTemperature);
  artwork::engine_dial::DrawLegend(cr, "OIL INLET", "\u00B0C");
  artwork::engine_dial::DrawLetter(cr, "O");
}

// Both coolant modules show this face; their tables put points 6 to 9 a
// pixel or two apart on the same marks.
void DrawCoolantFace(cairo_t* cr) {
  // Bare ticks at 10, 30 and 90; the red line a little past 100.
  static constexpr Graduation kGraduations[] = {
      {0.0},   {10.0},  {20.0}, {30.0}, {40.0},  {50.0},
      {60.0},  {70.0},  {80.0}, {90.0}, {100.0}, {.value = kCoolantLimitMark, .limit = true},
      {120.0}, {130.0},
  };
  static constexpr std::span<const NonlinearityPoint> kTables[] = {
      KD71_coolant1::kCalibration.points, KD71_coolant2::kCalibration.points};
  artwork::engine_dial::DrawBody(cr);
  DrawGraduations(cr, kTables, kGraduations, face_figures::kCoolantTemperature);
  artwork::engine_dial::DrawLegend(cr, nullptr, "\u00B0C");
  artwork::engine_dial::DrawLetter(cr, "A");
}

}  // namespace engine_temperature
