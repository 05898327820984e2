#include "gauges/shared/engine_temperature_artwork.h"

#include <span>
#include <vector>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"
#include "gauges/KD71_coolant1/gauge.h"

namespace engine_temperature {
namespace {

using artwork::FontWeight;
using artwork::engine_dial::Mark;
using artwork::engine_dial::MarkKind;

const artwork::Colour kDial = artwork::Grey8(16);  // near-black: pure black is the host's key

struct Graduation {
  double value;
  MarkKind kind;
  const char* figure;
};

void DrawGraduations(cairo_t* cr, std::span<const NonlinearityPoint> calibration,
                     std::span<const Graduation> graduations) {
  std::vector<Mark> marks;
  for (const Graduation& graduation : graduations) {
    marks.push_back(
        {.angle = needle_placement::NeedleAngle(calibration, kNeedlePosition, graduation.value),
         .kind = graduation.kind,
         .figure = graduation.figure});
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
  artwork::engine_dial::DrawBody(cr, kDial);
  DrawGraduations(cr, kOilCalibration, kGraduations);
  artwork::engine_dial::DrawLegend(cr, "OIL INLET", -38.0, 13.0, FontWeight::kBold);
  artwork::engine_dial::DrawLegend(cr, "\u00B0C", -20.0, 14.0, FontWeight::kBook);
  artwork::engine_dial::DrawLetter(cr, "O");
}

// Drawn from the first module's table; the second one's points lie within
// the marks' width of the same marks.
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
  artwork::engine_dial::DrawBody(cr, kDial);
  DrawGraduations(cr, std::span(KD71_coolant1::kCalibration.points), kGraduations);
  artwork::engine_dial::DrawLegend(cr, "\u00B0C", -30.0, 20.0, FontWeight::kBold);
  artwork::engine_dial::DrawLetter(cr, "A");
}

}  // namespace engine_temperature
