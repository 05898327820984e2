#include "gauges/Q54_asi_kph1/artwork.h"

#include <cstdio>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"

namespace Q54_asi_kph1 {
namespace {

using artwork::Colour;
using artwork::FontWeight;
using artwork::Grey8;
using artwork::Point;

const Point kCentre = artwork::PixelCentre(kGauge.needle_position);

// The scale: a mark every 10 km/h from the table's first value to its last,
// long ones at every 50 and figured ones, in tens, at every 100.
constexpr int kScaleFrom = 100;
constexpr int kScaleTo = 700;
constexpr int kMinorStep = 10;
constexpr int kMediumStep = 50;
constexpr int kMajorStep = 100;

// Face layout, radii from the needle's position. The needle's tip (195.5 px
// out) reaches into the marks; the long ones cover every calibration point
// (176 to 184 px out).
constexpr double kOpening = 223.0;
constexpr double kTickOuter = 205.0;
constexpr double kMajorTickInner = 167.0;
constexpr double kMediumTickInner = 172.0;
constexpr double kMinorTickInner = 191.0;
constexpr double kMajorTickWidth = 5.5;
constexpr double kMediumTickWidth = 3.5;
constexpr double kMinorTickWidth = 2.2;
constexpr double kFigureOuter = 158.0;
constexpr double kScaleLineWidth = 1.5;
constexpr double kArcOverhang = kMajorTickWidth / 2.0 / kTickOuter;
constexpr double kScrewInset = 27.0;
constexpr double kScrewRadius = 11.0;

const Colour kDial = Grey8(16);  // near-black: pure black is the host's transparency
const Colour kMarking = artwork::Rgb8(238, 238, 230);

// Needle layout, from the centre of its pivot pixel: the tip is the
// bitmap's right-hand end, everything else keeps clear of its other edges.
constexpr double kPointerLength = 320.0 - (kGauge.needle_pivot.x + 0.5);
constexpr double kPointerShoulder = 158.0;
constexpr double kPointerRootHalfWidth = 6.0;
constexpr double kPointerShoulderHalfWidth = 3.2;
constexpr double kCounterweightLength = 88.0;
constexpr double kCounterweightHalfWidth = 7.5;
constexpr double kHubRadius = 15.0;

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
  artwork::FillDial(cr, kCentre, kOpening + 2.0, kDial);

  artwork::DrawArc(cr, kCentre, kTickOuter - kScaleLineWidth / 2.0,
                   SpeedAngle(kScaleFrom) - kArcOverhang, SpeedAngle(kScaleTo) + kArcOverhang,
                   kScaleLineWidth, kMarking);
  const artwork::TextStyle figure = {.size = 32.0, .weight = FontWeight::kBold, .colour = kMarking};
  for (int kph = kScaleFrom; kph <= kScaleTo; kph += kMinorStep) {
    const double angle = SpeedAngle(kph);
    const bool major = kph % kMajorStep == 0;
    const bool medium = !major && kph % kMediumStep == 0;
    artwork::DrawTick(cr, kCentre, angle,
                      {.inner_radius = major    ? kMajorTickInner
                                       : medium ? kMediumTickInner
                                                : kMinorTickInner,
                       .outer_radius = kTickOuter,
                       .width = major    ? kMajorTickWidth
                                : medium ? kMediumTickWidth
                                         : kMinorTickWidth,
                       .colour = kMarking});
    if (major) {
      char text[8];
      std::snprintf(text, sizeof text, "%d", kph / 10);
      artwork::DrawFigure(cr, text, kCentre, angle, kFigureOuter, figure);
    }
  }

  artwork::DrawText(cr, "AIR SPEED", {kCentre.x, kCentre.y - 62.0},
                    {.size = 20.0, .weight = FontWeight::kBold, .colour = kMarking});
  artwork::DrawText(cr, "km/h", {kCentre.x, kCentre.y + 64.0},
                    {.size = 24.0, .weight = FontWeight::kBold, .colour = kMarking});
  artwork::DrawText(cr, "\u00D7 10", {kCentre.x, kCentre.y + 92.0},
                    {.size = 19.0, .weight = FontWeight::kBook, .colour = kMarking});

  artwork::DrawSquareBezel(cr, kCentre, kOpening, kScrewInset, kScrewRadius);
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
