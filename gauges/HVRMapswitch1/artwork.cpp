#include "gauges/HVRMapswitch1/artwork.h"

#include <numbers>

#include "artwork/family.h"

namespace HVRMapswitch1 {
namespace {

using artwork::Colour;
using artwork::FontWeight;
using artwork::Grey8;
using artwork::Point;

// Plate layout. The title stands apart at the top; each position's word
// sits next to the lever's end in that position (the lever up reaches to
// row 40, down to row 95), much nearer the lever than the title.
constexpr double kBezelOuter = 17.0;
constexpr double kBezelInner = 10.5;
constexpr double kNutRadius = 9.0;
constexpr double kMapLabelY = 10.0;
constexpr double kOnLabelY = 33.0;
constexpr double kOffLabelY = 104.0;
// The family's type at the 300-pixel dials' scale: the title in the
// quantity word's size, the positions, like a scale's figures, in the
// figures' size.
const artwork::family::TypeScale kType = artwork::family::TypeFor(300.0);
constexpr double kScrewInset = 8.0;
constexpr double kScrewRadius = 4.0;

const Colour kLettering = artwork::family::kMarking;

// The lever: a bat handle from the bushing out to a rounded end, and the
// collar it turns in. Drawn as if lit from the left, so that the shading
// does not change when the lever is flipped.
constexpr double kShaftRootHalfWidth = 2.6;
constexpr double kShaftEndHalfWidth = 4.2;
constexpr double kShaftLength = 22.0;
constexpr double kKnobRadius = 5.0;
constexpr double kCollarRadius = 5.5;

void LitFromTheLeft(cairo_t* cr, double left, double right, int light, int dark) {
  cairo_pattern_t* shade = cairo_pattern_create_linear(left, 0.0, right, 0.0);
  cairo_pattern_add_color_stop_rgb(shade, 0.0, light / 255.0, light / 255.0, light / 255.0);
  cairo_pattern_add_color_stop_rgb(shade, 1.0, dark / 255.0, dark / 255.0, dark / 255.0);
  cairo_set_source(cr, shade);
  cairo_pattern_destroy(shade);
}

// `direction` +1 points the lever down the plate, -1 up.
void DrawLever(cairo_t* cr, double direction) {
  const Point pivot = kLeverPivot;
  const double end_y = pivot.y + direction * kShaftLength;
  cairo_save(cr);
  // The bushing's end, round and lit the same way in both positions; the
  // shaft comes out of its bore.
  cairo_new_path(cr);
  cairo_arc(cr, pivot.x, pivot.y, kCollarRadius, 0.0, 2.0 * std::numbers::pi);
  LitFromTheLeft(cr, pivot.x - kCollarRadius, pivot.x + kCollarRadius, 170, 60);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, pivot.x, pivot.y, kCollarRadius - 1.8, 0.0, 2.0 * std::numbers::pi);
  artwork::SetColour(cr, Grey8(30));
  cairo_fill(cr);

  cairo_new_path(cr);
  cairo_move_to(cr, pivot.x - kShaftRootHalfWidth, pivot.y);
  cairo_line_to(cr, pivot.x - kShaftEndHalfWidth, end_y);
  cairo_line_to(cr, pivot.x + kShaftEndHalfWidth, end_y);
  cairo_line_to(cr, pivot.x + kShaftRootHalfWidth, pivot.y);
  cairo_close_path(cr);
  LitFromTheLeft(cr, pivot.x - kShaftEndHalfWidth, pivot.x + kShaftEndHalfWidth, 232, 84);
  cairo_fill(cr);

  cairo_new_path(cr);
  cairo_arc(cr, pivot.x, end_y, kKnobRadius, 0.0, 2.0 * std::numbers::pi);
  LitFromTheLeft(cr, pivot.x - kKnobRadius, pivot.x + kKnobRadius, 246, 96);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

void DrawPlate(cairo_t* cr) {
  artwork::FillPanel(cr, artwork::family::kPanel);
  const double right = kPlateWidth - kScrewInset;
  const double bottom = kPlateHeight - kScrewInset;
  const double slot = std::numbers::pi / 3.0;
  artwork::DrawScrew(cr, {kScrewInset, kScrewInset}, kScrewRadius, slot);
  artwork::DrawScrew(cr, {right, kScrewInset}, kScrewRadius, slot + 1.3);
  artwork::DrawScrew(cr, {kScrewInset, bottom}, kScrewRadius, slot + 0.6);
  artwork::DrawScrew(cr, {right, bottom}, kScrewRadius, slot + 2.2);

  artwork::DrawText(cr, "MAP", {kLeverPivot.x, kMapLabelY},
                    {.size = kType.quantity, .weight = FontWeight::kBold, .colour = kLettering});
  artwork::DrawText(cr, "ON", {kLeverPivot.x, kOnLabelY},
                    {.size = kType.figure, .weight = FontWeight::kBold, .colour = kLettering});
  artwork::DrawText(cr, "OFF", {kLeverPivot.x, kOffLabelY},
                    {.size = kType.figure, .weight = FontWeight::kBold, .colour = kLettering});

  // The bezel ring, and in it the switch's hexagon nut and bushing.
  artwork::DrawBezel(cr, kLeverPivot, kBezelOuter, kBezelInner);
  artwork::FillDial(cr, kLeverPivot, kBezelInner, Grey8(30));
  cairo_save(cr);
  cairo_new_path(cr);
  for (int corner = 0; corner < 6; ++corner) {
    const Point p = artwork::OnCircle(kLeverPivot, corner * std::numbers::pi / 3.0, kNutRadius);
    if (corner == 0) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
  }
  cairo_close_path(cr);
  LitFromTheLeft(cr, kLeverPivot.x - kNutRadius, kLeverPivot.x + kNutRadius, 150, 58);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, kLeverPivot.x, kLeverPivot.y, kCollarRadius + 0.8, 0.0, 2.0 * std::numbers::pi);
  artwork::SetColour(cr, Grey8(24));
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawLeverDown(cairo_t* cr) { DrawLever(cr, 1.0); }
void DrawLeverUp(cairo_t* cr) { DrawLever(cr, -1.0); }

}  // namespace HVRMapswitch1
