#include "gauges/shared/engine_rpm_artwork.h"

#include <numbers>

#include "artwork/drawing.h"
#include "artwork/family.h"
#include "artwork/needle_placement.h"
#include "gauges/shared/face_figures.h"

namespace engine_rpm {
namespace {

using artwork::Colour;
using artwork::FontWeight;
using artwork::Grey8;
using artwork::Point;

// The mark whose value the calibration's middle point carries.
constexpr int kMiddleMark = 28;

const Point kCentre = artwork::PixelCentre(kNeedlePosition);

constexpr double kFaceWidth = 495.0;
const artwork::family::TypeScale kType = artwork::family::TypeFor(kFaceWidth);
const artwork::family::MarkWeights kWeights = artwork::family::WeightsFor(kFaceWidth);

// Face layout, radii from the needle's position. The needle's tip (194 px
// out) ends inside the marks, whose span covers the calibration points
// (184 to 186 px out). The figures stand outside the marks, beyond the
// needle's reach; the bezel is slim to leave them room (the widest, "40" at
// the right, reaches 233 px out).
constexpr double kBezelOuter = 243.0;
constexpr double kBezelInner = 237.0;
constexpr double kTickOuter = 198.0;
constexpr double kMajorTickInner = 175.0;
constexpr double kMinorTickInner = 187.0;
constexpr double kFigureInner = 202.0;
// The closing line runs on past the end marks by half their width.
const double kArcOverhang = kWeights.major / 2.0 / kTickOuter;
constexpr double kScrewInset = 26.0;
constexpr double kScrewRadius = 11.0;

// Needle layout, from the centre of its pivot pixel: the tip is the
// bitmap's right-hand end, everything else keeps clear of its other edges.
constexpr double kPointerLength = 195.5;
constexpr double kPointerShoulder = 160.0;
constexpr double kPointerRootHalfWidth = 5.0;
constexpr double kPointerShoulderHalfWidth = 2.6;
constexpr double kCounterweightLength = 52.0;
constexpr double kCounterweightHalfWidth = 6.0;
constexpr double kHubRadius = 13.0;

// From the needle's position the counterweight reaches this far, with its
// antialiasing: the legend stands below it.
constexpr double kCounterweightReach = kCounterweightLength + 1.0;
const artwork::family::LegendPlaces kLegend =
    artwork::family::LegendPlacesFor(kFaceWidth, kCounterweightReach);

const Colour kPointer = artwork::Rgb8(246, 246, 240);
const Colour kCounterweight = Grey8(52);
const Colour kHubCap = Grey8(22);
const Colour kHubRim = Grey8(96);

}  // namespace

// The dial is figured 14..44 but the top mark carries 4600, not 4400: up to
// 28 a mark is hundreds of RPM; above it the sixteen marks 28..44 share the
// range 2800..4600 evenly, as the dial is engraved.
double MarkValue(int mark) {
  const double middle_value = kCalibration[1].value;
  if (mark <= kMiddleMark) return mark * 100.0;
  return middle_value +
         (mark - kMiddleMark) * (kMaximum - middle_value) / double(kLastMark - kMiddleMark);
}

double MarkAngle(int mark) {
  return needle_placement::NeedleAngle(kCalibration, kNeedlePosition, MarkValue(mark));
}

void DrawFace(cairo_t* cr) {
  artwork::FillPanel(cr, artwork::family::kPanel);
  cairo_surface_t* target = cairo_get_target(cr);
  const double width = cairo_image_surface_get_width(target);
  const double height = cairo_image_surface_get_height(target);
  // Each screw stopped where it tightened, so the slots disagree.
  const double slot = std::numbers::pi / 5.0;
  artwork::DrawScrew(cr, {kScrewInset, kScrewInset}, kScrewRadius, slot);
  artwork::DrawScrew(cr, {width - kScrewInset, kScrewInset}, kScrewRadius, slot + 0.9);
  artwork::DrawScrew(cr, {kScrewInset, height - kScrewInset}, kScrewRadius, slot + 2.1);
  artwork::DrawScrew(cr, {width - kScrewInset, height - kScrewInset}, kScrewRadius, slot + 0.4);

  artwork::FillDial(cr, kCentre, kBezelInner, artwork::family::kDial);

  const artwork::TextStyle figure = {
      .size = kType.figure, .weight = FontWeight::kBold, .colour = artwork::family::kMarking};
  // A fine line closes the marks' outer ends, as engraved scales have it.
  artwork::DrawArc(cr, kCentre, kTickOuter - kWeights.scale_line / 2.0,
                   MarkAngle(kFirstMark) - kArcOverhang, MarkAngle(kLastMark) + kArcOverhang,
                   kWeights.scale_line, artwork::family::kMarking);
  for (int mark = kFirstMark; mark <= kLastMark; ++mark) {
    const double angle = MarkAngle(mark);
    // Every other mark is long and carries its figure.
    const char* text = face_figures::FigureOn(face_figures::kEngineRpm, MarkValue(mark));
    const bool major = text != nullptr;
    artwork::DrawTick(cr, kCentre, angle,
                      {.inner_radius = major ? kMajorTickInner : kMinorTickInner,
                       .outer_radius = kTickOuter,
                       .width = major ? kWeights.major : kWeights.minor,
                       .colour = artwork::family::kMarking});
    if (major) artwork::DrawFigureOutside(cr, text, kCentre, angle, kFigureInner, figure);
  }

  // No multiplier under the word: above 28 a mark is not hundreds of RPM.
  artwork::DrawText(
      cr, "RPM", {kCentre.x, kCentre.y + kLegend.first_line},
      {.size = kType.quantity, .weight = FontWeight::kBold, .colour = artwork::family::kMarking});

  artwork::DrawBezel(cr, kCentre, kBezelOuter, kBezelInner);
}

void DrawNeedle(cairo_t* cr) {
  const Point pivot = artwork::PixelCentre(kNeedlePivot);
  artwork::DrawCounterweight(cr, pivot, kCounterweightLength, kCounterweightHalfWidth,
                             kCounterweight);
  artwork::DrawPointer(cr, pivot, kPointerLength, kPointerShoulder, kPointerRootHalfWidth,
                       kPointerShoulderHalfWidth, kPointer);
  artwork::DrawHub(cr, pivot, kHubRadius, kHubCap, kHubRim);
}

}  // namespace engine_rpm
