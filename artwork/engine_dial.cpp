#include "artwork/engine_dial.h"

#include <numbers>

namespace artwork::engine_dial {
namespace {

const Point kCentre = PixelCentre(kNeedlePosition);

// Face layout, radii from the needle's position. The needle's tip (74.5 px
// out) just reaches the major marks, whose span covers every calibration
// point of these dials (78 to 94 px out).
constexpr double kBezelOuter = 147.0;
constexpr double kBezelInner = 130.0;
constexpr double kTickOuter = 97.0;
constexpr double kMajorTickInner = 71.0;
constexpr double kMinorTickInner = 86.0;
// Wide enough that a calibration point a pixel or two off its mark's centre
// line (the second coolant module's table) still lies on the mark.
constexpr double kMajorTickWidth = 5.0;
constexpr double kMinorTickWidth = 2.5;
constexpr double kFigureInner = 101.0;
constexpr double kFigureSize = 16.0;
constexpr double kScaleLineWidth = 1.5;
constexpr double kArcOverhang = kMajorTickWidth / 2.0 / kTickOuter;
constexpr double kScrewInset = 17.0;
constexpr double kScrewRadius = 7.5;

const Colour kPanel = Rgb8(44, 45, 48);
const Colour kMarking = Rgb8(238, 238, 230);
const Colour kWarning = Rgb8(214, 38, 30);

// Needle layout. The hub's centre is the corner the three pivot pixels
// share, so each lies within a pixel of it; the tip is the bitmap's
// right-hand end, everything else keeps clear of its other edges.
constexpr Point kHubCentre = {50.0, 10.0};
constexpr double kPointerLength = kNeedleWidth - kHubCentre.x;
constexpr double kPointerShoulder = 58.0;
constexpr double kPointerRootHalfWidth = 3.2;
constexpr double kPointerShoulderHalfWidth = 1.7;
constexpr double kCounterweightLength = 30.0;
constexpr double kCounterweightHalfWidth = 3.6;
constexpr double kHubRadius = 7.0;

const Colour kPointer = Rgb8(246, 246, 240);
const Colour kCounterweight = Grey8(52);
const Colour kHubCap = Grey8(22);
const Colour kHubRim = Grey8(96);

}  // namespace

void DrawBody(cairo_t* cr, Colour dial) {
  FillPanel(cr, kPanel);
  const double slot = std::numbers::pi / 5.0;
  const double far = kFaceSize - kScrewInset;
  DrawScrew(cr, {kScrewInset, kScrewInset}, kScrewRadius, slot);
  DrawScrew(cr, {far, kScrewInset}, kScrewRadius, slot + 0.9);
  DrawScrew(cr, {kScrewInset, far}, kScrewRadius, slot + 2.1);
  DrawScrew(cr, {far, far}, kScrewRadius, slot + 0.4);
  FillDial(cr, kCentre, kBezelInner, dial);
  DrawBezel(cr, kCentre, kBezelOuter, kBezelInner);
}

void DrawScale(cairo_t* cr, std::span<const Mark> marks) {
  if (marks.empty()) return;
  DrawArc(cr, kCentre, kTickOuter - kScaleLineWidth / 2.0, marks.front().angle - kArcOverhang,
          marks.back().angle + kArcOverhang, kScaleLineWidth, kMarking);
  const TextStyle figure = {.size = kFigureSize, .weight = FontWeight::kBold, .colour = kMarking};
  for (const Mark& mark : marks) {
    const bool minor = mark.kind == MarkKind::kMinor;
    DrawTick(cr, kCentre, mark.angle,
             {.inner_radius = minor ? kMinorTickInner : kMajorTickInner,
              .outer_radius = kTickOuter,
              .width = minor ? kMinorTickWidth : kMajorTickWidth,
              .colour = mark.kind == MarkKind::kWarning ? kWarning : kMarking});
    if (mark.figure != nullptr) {
      DrawFigureOutside(cr, mark.figure, kCentre, mark.angle, kFigureInner, figure);
    }
  }
}

void DrawLegend(cairo_t* cr, std::string_view utf8, double centre_y, double size,
                FontWeight weight) {
  DrawText(cr, utf8, {kCentre.x, kCentre.y + centre_y},
           {.size = size, .weight = weight, .colour = kMarking});
}

void DrawLetter(cairo_t* cr, std::string_view letter) {
  DrawText(cr, letter, {kCentre.x, kCentre.y + 44.0},
           {.size = 34.0, .weight = FontWeight::kBold, .colour = kMarking});
}

void DrawNeedle(cairo_t* cr) {
  DrawCounterweight(cr, kHubCentre, kCounterweightLength, kCounterweightHalfWidth, kCounterweight);
  DrawPointer(cr, kHubCentre, kPointerLength, kPointerShoulder, kPointerRootHalfWidth,
              kPointerShoulderHalfWidth, kPointer);
  DrawHub(cr, kHubCentre, kHubRadius, kHubCap, kHubRim);
}

}  // namespace artwork::engine_dial
