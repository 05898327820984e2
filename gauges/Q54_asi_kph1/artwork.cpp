#include "gauges/Q54_asi_kph1/artwork.h"

#include "artwork/drawing.h"
#include "artwork/family.h"
#include "artwork/needle_placement.h"
#include "gauges/shared/face_figures.h"

namespace Q54_asi_kph1 {
namespace {

using artwork::Colour;
using artwork::FontWeight;
using artwork::Grey8;
using artwork::Point;

const Point kCentre = artwork::PixelCentre(kGauge.needle_position);

// The scale: a mark every 10 km/h from the table's first value to its last,
// long ones at every 50 and figured ones, in tens, at every 100
// (face_figures::kAirspeed).
constexpr int kScaleFrom = 100;
constexpr int kScaleTo = 700;
constexpr int kMinorStep = 10;
constexpr int kMediumStep = 50;

constexpr double kFaceWidth = 497.0;
const artwork::family::TypeScale kType = artwork::family::TypeFor(kFaceWidth);
const artwork::family::MarkWeights kWeights = artwork::family::WeightsFor(kFaceWidth);

// Face layout, radii from the needle's position. The needle's tip (195 px
// out) ends inside the marks; the long ones cover every calibration point
// (176 to 184 px out). The figures stand outside the marks, beyond the
// needle's reach, in a wide opening.
constexpr double kOpening = 237.0;
constexpr double kRingOuter = 245.0;
constexpr double kTickOuter = 199.0;
constexpr double kMajorTickInner = 172.0;
constexpr double kMediumTickInner = 174.0;
constexpr double kMinorTickInner = 189.0;
constexpr double kFigureInner = 203.0;
const double kArcOverhang = kWeights.major / 2.0 / kTickOuter;
constexpr double kScrewInset = 27.0;
constexpr double kScrewRadius = 11.0;

// Needle layout, from the centre of its pivot pixel: the tip is the
// bitmap's right-hand end, everything else keeps clear of its other edges.
constexpr double kPointerLength = 320.0 - (kGauge.needle_pivot.x + 0.5);
constexpr double kPointerShoulder = 158.0;
constexpr double kPointerRootHalfWidth = 6.0;
constexpr double kPointerShoulderHalfWidth = 3.2;
constexpr double kCounterweightLength = 88.0;
constexpr double kCounterweightHalfWidth = 7.5;
constexpr double kHubRadius = 15.0;

// From the needle's position the counterweight reaches this far, with its
// antialiasing: the legend stands below it.
constexpr double kCounterweightReach = kCounterweightLength + 1.0;
const artwork::family::LegendPlaces kLegend =
    artwork::family::LegendPlacesFor(kFaceWidth, kCounterweightReach);

const Colour kPointer = artwork::Rgb8(246, 246, 240);
const Colour kCounterweight = Grey8(52);
const Colour kHubCap = Grey8(22);
const Colour kHubRim = Grey8(96);

double SpeedAngle(int kph) {
  return needle_placement::NeedleAngle({kGauge.calibration, kGauge.calibration_count},
                                       kGauge.needle_position, kph);
}

}  // namespace

void DrawFace(cairo_t* cr) {
  using artwork::family::kMarking;
  artwork::FillDial(cr, kCentre, kOpening + 2.0, artwork::family::kDial);

  artwork::DrawArc(cr, kCentre, kTickOuter - kWeights.scale_line / 2.0,
                   SpeedAngle(kScaleFrom) - kArcOverhang, SpeedAngle(kScaleTo) + kArcOverhang,
                   kWeights.scale_line, kMarking);
  const artwork::TextStyle figure = {
      .size = kType.figure, .weight = FontWeight::kBold, .colour = kMarking};
  for (int kph = kScaleFrom; kph <= kScaleTo; kph += kMinorStep) {
    const double angle = SpeedAngle(kph);
    const char* text = face_figures::FigureOn(face_figures::kAirspeed, kph);
    const bool major = text != nullptr;
    const bool medium = !major && kph % kMediumStep == 0;
    artwork::DrawTick(cr, kCentre, angle,
                      {.inner_radius = major    ? kMajorTickInner
                                       : medium ? kMediumTickInner
                                                : kMinorTickInner,
                       .outer_radius = kTickOuter,
                       .width = major    ? kWeights.major
                                : medium ? kWeights.medium
                                         : kWeights.minor,
                       .colour = kMarking});
    if (major) artwork::DrawFigureOutside(cr, text, kCentre, angle, kFigureInner, figure);
  }

  // Below the counterweight's long reach; the figures are tens.
  artwork::DrawText(cr, "AIR SPEED", {kCentre.x, kCentre.y + kLegend.first_line},
                    {.size = kType.quantity, .weight = FontWeight::kBold, .colour = kMarking});
  artwork::DrawText(cr, "km/h \u00D7 10", {kCentre.x, kCentre.y + kLegend.second_line},
                    {.size = kType.units, .weight = FontWeight::kBook, .colour = kMarking});

  artwork::DrawSquareBezel(cr, kCentre, kOpening, kRingOuter, kScrewInset, kScrewRadius);
}

void DrawNeedle(cairo_t* cr) {
  const Point pivot = artwork::PixelCentre(kGauge.needle_pivot);
  artwork::DrawCounterweight(cr, pivot, kCounterweightLength, kCounterweightHalfWidth,
                             kCounterweight);
  artwork::DrawPointer(cr, pivot, kPointerLength, kPointerShoulder, kPointerRootHalfWidth,
                       kPointerShoulderHalfWidth, kPointer);
  artwork::DrawHub(cr, pivot, kHubRadius, kHubCap, kHubRim);
}

}  // namespace Q54_asi_kph1
