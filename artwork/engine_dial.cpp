#include "artwork/engine_dial.h"

#include <numbers>

#include "artwork/family.h"

namespace artwork::engine_dial {
namespace {

const Point kCentre = PixelCentre(kNeedlePosition);
const family::TypeScale kType = family::TypeFor(kFaceSize);
const family::MarkWeights kWeights = family::WeightsFor(kFaceSize);

// Face layout, radii from the needle's position. Every mark runs out from
// one line just inside the needle's tip (73 to 75 px out, whichever pivot a
// module gives the needle), so the tip ends inside every mark, long or
// short; the long marks reach out past every calibration point (78 to
// 94 px out) to the figures.
constexpr double kBezelOuter = 147.0;
// Clear of the widest figure ("140" at the right) by more than 3 px.
constexpr double kBezelInner = 136.0;
constexpr double kTickInner = 69.0;
constexpr double kMajorTickOuter = 97.0;
constexpr double kMinorTickOuter = 92.0;
constexpr double kFigureInner = 101.0;
const double kArcOverhang = kWeights.major / 2.0 / kTickInner;
constexpr double kScrewInset = 17.0;
constexpr double kScrewRadius = 7.5;
// The large letter stands in the scale's gap at the bottom of the dial.
constexpr double kLetterY = 90.0;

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

// From the needle's position the counterweight reaches this far, hub and
// antialiasing included, whichever pivot the module gives.
constexpr double kCounterweightReach = 31.0;
const family::LegendPlaces kLegend = family::LegendPlacesFor(kFaceSize, kCounterweightReach);

const Colour kPointer = Rgb8(246, 246, 240);
const Colour kCounterweight = Grey8(52);
const Colour kHubCap = Grey8(22);
const Colour kHubRim = Grey8(96);

}  // namespace

void DrawBody(cairo_t* cr) {
  FillPanel(cr, family::kPanel);
  const double slot = std::numbers::pi / 5.0;
  const double far = kFaceSize - kScrewInset;
  DrawScrew(cr, {kScrewInset, kScrewInset}, kScrewRadius, slot);
  DrawScrew(cr, {far, kScrewInset}, kScrewRadius, slot + 0.9);
  DrawScrew(cr, {kScrewInset, far}, kScrewRadius, slot + 2.1);
  DrawScrew(cr, {far, far}, kScrewRadius, slot + 0.4);
  FillDial(cr, kCentre, kBezelInner, family::kDial);
  DrawBezel(cr, kCentre, kBezelOuter, kBezelInner);
}

void DrawScale(cairo_t* cr, std::span<const Mark> marks) {
  if (marks.empty()) return;
  DrawArc(cr, kCentre, kTickInner + kWeights.scale_line / 2.0, marks.front().angle - kArcOverhang,
          marks.back().angle + kArcOverhang, kWeights.scale_line, family::kMarking);
  const TextStyle figure = {
      .size = kType.figure, .weight = FontWeight::kBold, .colour = family::kMarking};
  for (const Mark& mark : marks) {
    const bool minor = mark.kind == MarkKind::kMinor;
    DrawTick(cr, kCentre, mark.angle,
             {.inner_radius = kTickInner,
              .outer_radius = minor ? kMinorTickOuter : kMajorTickOuter,
              .width = minor ? kWeights.minor : kWeights.major,
              .colour = mark.kind == MarkKind::kWarning ? family::kWarning : family::kMarking});
    if (mark.figure != nullptr) {
      DrawFigureOutside(cr, mark.figure, kCentre, mark.angle, kFigureInner, figure);
    }
  }
}

void DrawLegend(cairo_t* cr, const char* quantity, const char* units) {
  double y = kLegend.first_line;
  if (quantity != nullptr) {
    DrawText(cr, quantity, {kCentre.x, kCentre.y + y},
             {.size = kType.quantity, .weight = FontWeight::kBold, .colour = family::kMarking});
    y = kLegend.second_line;
  }
  if (units != nullptr) {
    DrawText(cr, units, {kCentre.x, kCentre.y + y},
             {.size = kType.units, .weight = FontWeight::kBook, .colour = family::kMarking});
  }
}

void DrawLetter(cairo_t* cr, std::string_view letter) {
  DrawText(cr, letter, {kCentre.x, kCentre.y + kLetterY},
           {.size = kType.letter, .weight = FontWeight::kBold, .colour = family::kMarking});
}

void DrawNeedle(cairo_t* cr) {
  DrawCounterweight(cr, kHubCentre, kCounterweightLength, kCounterweightHalfWidth, kCounterweight);
  DrawPointer(cr, kHubCentre, kPointerLength, kPointerShoulder, kPointerRootHalfWidth,
              kPointerShoulderHalfWidth, kPointer);
  DrawHub(cr, kHubCentre, kHubRadius, kHubCap, kHubRim);
}

}  // namespace artwork::engine_dial
