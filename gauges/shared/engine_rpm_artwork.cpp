#include "gauges/shared/engine_rpm_artwork.h"

#include <cstdio>
#include <numbers>

#include "artwork/drawing.h"
#include "artwork/needle_placement.h"

namespace engine_rpm {
namespace {

using artwork::Colour;
using artwork::FontWeight;
using artwork::Grey8;
using artwork::Point;

// The mark whose value the calibration's middle point carries.
constexpr int kMiddleMark = 28;

const Point kCentre = artwork::PixelCentre(kNeedlePosition);

// Face layout, radii from the needle's position. The needle's tip (195 px
// out) reaches into the marks, whose span covers the calibration points
// (184 to 186 px out).
constexpr double kBezelOuter = 238.0;
constexpr double kBezelInner = 214.0;
constexpr double kTickOuter = 201.0;
constexpr double kMajorTickInner = 173.0;
constexpr double kMinorTickInner = 187.0;
constexpr double kMajorTickWidth = 5.0;
constexpr double kMinorTickWidth = 2.5;
constexpr double kFigureOuter = 164.0;
// The closing line runs on past the end marks by half their width.
constexpr double kArcOverhang = kMajorTickWidth / 2.0 / kTickOuter;
constexpr double kScaleLineWidth = 1.5;
constexpr double kScrewInset = 26.0;
constexpr double kScrewRadius = 11.0;

const Colour kPanel = artwork::Rgb8(44, 45, 48);
const Colour kDial = Grey8(16);  // near-black: pure black is the host's transparency
const Colour kMarking = artwork::Rgb8(238, 238, 230);

// Needle layout, from the centre of its pivot pixel: the tip is the
// bitmap's right-hand end, everything else keeps clear of its other edges.
constexpr double kPointerLength = 195.5;
constexpr double kPointerShoulder = 160.0;
constexpr double kPointerRootHalfWidth = 5.0;
constexpr double kPointerShoulderHalfWidth = 2.6;
constexpr double kCounterweightLength = 52.0;
constexpr double kCounterweightHalfWidth = 6.0;
constexpr double kHubRadius = 13.0;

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
  artwork::FillPanel(cr, kPanel);
  cairo_surface_t* target = cairo_get_target(cr);
  const double width = cairo_image_surface_get_width(target);
  const double height = cairo_image_surface_get_height(target);
  // Each screw stopped where it tightened, so the slots disagree.
  const double slot = std::numbers::pi / 5.0;
  artwork::DrawScrew(cr, {kScrewInset, kScrewInset}, kScrewRadius, slot);
  artwork::DrawScrew(cr, {width - kScrewInset, kScrewInset}, kScrewRadius, slot + 0.9);
  artwork::DrawScrew(cr, {kScrewInset, height - kScrewInset}, kScrewRadius, slot + 2.1);
  artwork::DrawScrew(cr, {width - kScrewInset, height - kScrewInset}, kScrewRadius, slot + 0.4);

  artwork::FillDial(cr, kCentre, kBezelInner, kDial);

  const artwork::TextStyle figure = {.size = 27.0, .weight = FontWeight::kBold, .colour = kMarking};
  // A fine line closes the marks' outer ends, as engraved scales have it.
  artwork::DrawArc(cr, kCentre, kTickOuter - kScaleLineWidth / 2.0,
                   MarkAngle(kFirstMark) - kArcOverhang, MarkAngle(kLastMark) + kArcOverhang,
                   kScaleLineWidth, kMarking);
  for (int mark = kFirstMark; mark <= kLastMark; ++mark) {
    const double angle = MarkAngle(mark);
    const bool major = mark % 2 == 0;
    artwork::DrawTick(cr, kCentre, angle,
                      {.inner_radius = major ? kMajorTickInner : kMinorTickInner,
                       .outer_radius = kTickOuter,
                       .width = major ? kMajorTickWidth : kMinorTickWidth,
                       .colour = kMarking});
    if (major) {
      char text[8];
      std::snprintf(text, sizeof text, "%d", mark);
      artwork::DrawFigure(cr, text, kCentre, angle, kFigureOuter, figure);
    }
  }

  artwork::DrawText(cr, "RPM", {kCentre.x, kCentre.y + 78.0},
                    {.size = 26.0, .weight = FontWeight::kBold, .colour = kMarking});
  artwork::DrawText(cr, "\u00D7 100", {kCentre.x, kCentre.y + 106.0},
                    {.size = 19.0, .weight = FontWeight::kBook, .colour = kMarking});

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
