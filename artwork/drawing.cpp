/*
 * Paints the parts of an instrument's picture with Cairo paths, gradients and text outlines. The
 * context is the only state shared between calls, so whatever is drawn later lies over what came
 * before, and callers choose the order. The public helpers wrap their settings in cairo_save and
 * cairo_restore; only SetColour leaves its change behind, for the fill or stroke that follows.
 * Text goes through one font selection, which checks the font that was really found and throws if
 * it is the wrong one.
 */
#include "artwork/drawing.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "artwork/family.h"

namespace artwork {
namespace {

constexpr double kPi = std::numbers::pi;

// Adds to the current path instead of replacing it, so two circles can form a ring. The new
// sub-path keeps Cairo from joining the arc to an earlier point with a straight line.
void CirclePath(cairo_t* cr, Point centre, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0.0, 2.0 * kPi);
  cairo_close_path(cr);
}

// Fills the ring between the radii with `source`.
void FillRing(cairo_t* cr, Point centre, double outer_radius, double inner_radius,
              cairo_pattern_t* source) {
  // Under the even-odd rule the area inside both circles counts as outside, which leaves the hole
  // unpainted. The caller still owns `source` and destroys it afterwards.
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_new_path(cr);
  CirclePath(cr, centre, outer_radius);
  CirclePath(cr, centre, inner_radius);
  cairo_set_source(cr, source);
  cairo_fill(cr);
  cairo_restore(cr);
}

// A light-to-dark gradient across the circle's box from the top left.
cairo_pattern_t* TopLeftLight(Point centre, double radius, Colour light, Colour dark) {
  // The gradient's ends lie on the circle itself, on its 45-degree diagonal: a radius of 100 gives
  // a reach of 70.7 each way. The caller must destroy the returned pattern.
  const double reach = radius * std::numbers::sqrt2 / 2.0;
  cairo_pattern_t* gradient = cairo_pattern_create_linear(centre.x - reach, centre.y - reach,
                                                          centre.x + reach, centre.y + reach);
  cairo_pattern_add_color_stop_rgb(gradient, 0.0, light.r, light.g, light.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1.0, dark.r, dark.g, dark.b);
  return gradient;
}

// SelectFont and DrawText both ask this, so hinted outlines and whole-pixel origins go together.
// On a 300-pixel face the 14 to 16 pixel lines are hinted and the 30-pixel letter is not.
bool IsHinted(const TextStyle& style) { return style.size <= family::kHintedTextMaximum; }

void SelectFont(cairo_t* cr, const TextStyle& style) {
  cairo_select_font_face(
      cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
      style.weight == FontWeight::kBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, style.size);
  // Set here, not taken from the machine's font settings: small text is
  // grid-fitted (drawn at a whole-pixel origin by DrawText), larger text
  // keeps its unhinted outlines.
  const bool hinted = IsHinted(style);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options,
                                    hinted ? CAIRO_HINT_STYLE_FULL : CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options,
                                      hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  // Fontconfig answers an unknown family with a substitute and no error, so the name is read back
  // from the face itself. If there is no usable FreeType font, the placeholder text stays, fails
  // the comparison below and causes the throw.
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  std::string resolved = "(no FreeType font)";
  if (cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS &&
      cairo_scaled_font_get_type(font) == CAIRO_FONT_TYPE_FT) {
    FT_Face face = cairo_ft_scaled_font_lock_face(font);
    if (face != nullptr && face->family_name != nullptr) resolved = face->family_name;
    cairo_ft_scaled_font_unlock_face(font);
  }
  if (resolved != kFontFamily) {
    throw std::runtime_error(std::string("font \"") + kFontFamily + "\" resolves to \"" + resolved +
                             "\"; install fonts-dejavu-core");
  }
}

struct InkBox {
  double width;
  double height;
};

// Moves to where the text must start for its ink box to centre on `centre`;
// on a whole pixel if `whole_pixels`, so that hinted outlines stay on the grid.
InkBox PlaceText(cairo_t* cr, const std::string& text, Point centre, bool whole_pixels) {
  cairo_text_extents_t ink;
  cairo_text_extents(cr, text.c_str(), &ink);
  // The bearing is the distance from the text origin to the ink's edge, so it has to come off as
  // well as half the size. With centre 150, bearing 1 and width 9, x is 150 - 5.5 = 144.5;
  // rounding makes it 145, which puts the ink's centre at 150.5.
  double x = centre.x - (ink.x_bearing + ink.width / 2.0);
  double y = centre.y - (ink.y_bearing + ink.height / 2.0);
  if (whole_pixels) {
    x = std::round(x);
    y = std::round(y);
  }
  cairo_move_to(cr, x, y);
  return {ink.width, ink.height};
}

// From the centre of the text's ink box along `angle` to the box edge.
double CentreToInkEdge(cairo_t* cr, std::string_view utf8, double angle, const TextStyle& style) {
  // Cairo wants a zero-terminated string, which a string_view does not promise.
  const std::string text(utf8);
  cairo_save(cr);
  SelectFont(cr, style);
  cairo_text_extents_t ink;
  cairo_text_extents(cr, text.c_str(), &ink);
  cairo_restore(cr);
  // A ray from the box's centre leaves through whichever side it meets first, hence the smaller
  // distance. For a box 20 by 10 at 45 degrees the candidates are 14.1 and 7.1, so 7.1 is
  // returned. Along an axis one divisor is practically zero, and INFINITY takes that side out of
  // the choice.
  const double c = std::abs(std::cos(angle));
  const double s = std::abs(std::sin(angle));
  return std::min(c > 1e-9 ? ink.width / 2.0 / c : INFINITY,
                  s > 1e-9 ? ink.height / 2.0 / s : INFINITY);
}

// The bitmap's edge, `bevel` wide: lit top and left, shaded bottom and right.
void DrawEdgeBevel(cairo_t* cr, double width, double height, double bevel, double light,
                   double shade) {
  // A stroke is centred on its path, so insetting the path by half the bevel keeps the full width
  // on the bitmap. The path must be empty on entry, and the line width and source stay changed,
  // which is why the callers save and restore around this.
  cairo_set_line_width(cr, bevel);
  cairo_move_to(cr, bevel / 2, height);
  cairo_line_to(cr, bevel / 2, bevel / 2);
  cairo_line_to(cr, width, bevel / 2);
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, light);
  cairo_stroke(cr);
  cairo_move_to(cr, bevel / 2, height - bevel / 2);
  cairo_line_to(cr, width - bevel / 2, height - bevel / 2);
  cairo_line_to(cr, width - bevel / 2, 0.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, shade);
  cairo_stroke(cr);
}

}  // namespace

Point OnCircle(Point centre, double angle, double radius) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

void SetColour(cairo_t* cr, Colour colour, double alpha) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

// The size comes from the context's target, which must be an image surface and stays owned by the
// context. This paint covers everything already drawn, so it has to come first.
void FillPanel(cairo_t* cr, Colour paint) {
  cairo_surface_t* target = cairo_get_target(cr);
  const double width = cairo_image_surface_get_width(target);
  const double height = cairo_image_surface_get_height(target);
  cairo_save(cr);
  SetColour(cr, paint);
  cairo_paint(cr);
  DrawEdgeBevel(cr, width, height, 2.0, 0.12, 0.35);
  cairo_restore(cr);
}

void DrawScrew(cairo_t* cr, Point centre, double radius, double slot_angle) {
  cairo_save(cr);
  // Its countersink's shadow, then the head.
  cairo_new_path(cr);
  // The larger, shifted circle shows mostly at the lower right: along the diagonal it stands out
  // by about 2.6 pixels there and only 0.4 at the upper left.
  CirclePath(cr, {centre.x + 0.8, centre.y + 0.8}, radius + 1.5);
  SetColour(cr, Grey8(20), 0.8);
  cairo_fill(cr);
  cairo_pattern_t* head = TopLeftLight(centre, radius, Grey8(200), Grey8(70));
  cairo_new_path(cr);
  CirclePath(cr, centre, radius);
  cairo_set_source(cr, head);
  cairo_fill(cr);
  cairo_pattern_destroy(head);
  // The slot: a dark groove with a lit lower lip.
  const Point a = OnCircle(centre, slot_angle, radius * 0.82);
  const Point b = OnCircle(centre, slot_angle + kPi, radius * 0.82);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, radius * 0.26);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  SetColour(cr, Grey8(28));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawBezel(cairo_t* cr, Point centre, double outer_radius, double inner_radius) {
  cairo_save(cr);
  // Shadow on the panel, down and to the right; only outside the ring, so
  // the order of drawing does not matter.
  cairo_save(cr);
  // The shadow circle's centre is 2.5 pixels off, so it reaches 3.5 pixels beyond the ring at the
  // lower right. At the upper left it falls 1.5 pixels inside the ring's edge, and even-odd fills
  // that sliver too; the opaque face painted next covers it.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_new_path(cr);
  CirclePath(cr, {centre.x + 1.5, centre.y + 2.0}, outer_radius + 1.0);
  CirclePath(cr, centre, outer_radius);
  SetColour(cr, Grey8(14), 0.7);
  cairo_fill(cr);
  cairo_restore(cr);

  // The chamfer takes a third of the ring, up to 8 pixels, a limit reached at a ring width of 24.
  // Radii of 147 and 136 give 11 / 3 = 3.67.
  const double chamfer = std::min(8.0, (outer_radius - inner_radius) / 3.0);
  cairo_pattern_t* face = TopLeftLight(centre, outer_radius, Grey8(222), Grey8(64));
  FillRing(cr, centre, outer_radius, inner_radius + chamfer, face);
  cairo_pattern_destroy(face);
  // The chamfer faces the other way, so its light is reversed.
  cairo_pattern_t* chamfer_light = TopLeftLight(centre, outer_radius, Grey8(58), Grey8(190));
  FillRing(cr, centre, inner_radius + chamfer, inner_radius, chamfer_light);
  cairo_pattern_destroy(chamfer_light);

  // Fine turning rings, alternately lighter and darker.
  cairo_set_line_width(cr, 0.6);
  // The step equals the divisor used for `light`, so the whole number goes up by one each time and
  // the shades alternate. With radii 147 and 136 the rings fall at 141.67 (2, light) and 144.17
  // (3, dark).
  for (double r = inner_radius + chamfer + 2.0; r < outer_radius - 2.0; r += 2.5) {
    cairo_new_path(cr);
    CirclePath(cr, centre, r);
    const bool light = int((r - inner_radius) / 2.5) % 2 == 0;
    cairo_set_source_rgba(cr, light ? 1.0 : 0.0, light ? 1.0 : 0.0, light ? 1.0 : 0.0, 0.06);
    cairo_stroke(cr);
  }

  // Crisp edges: a dark outer lip, the ridge between face and chamfer, and
  // the line where the ring meets the dial.
  cairo_set_line_width(cr, 1.2);
  cairo_new_path(cr);
  // Insetting by 0.6, half the line width, makes the lip end exactly at the outer radius; the
  // dial-side line below does the same at the inner one.
  CirclePath(cr, centre, outer_radius - 0.6);
  SetColour(cr, Grey8(30), 0.9);
  cairo_stroke(cr);
  cairo_new_path(cr);
  CirclePath(cr, centre, inner_radius + chamfer);
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.35);
  cairo_stroke(cr);
  cairo_new_path(cr);
  CirclePath(cr, centre, inner_radius + 0.6);
  SetColour(cr, Grey8(24));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void FillDial(cairo_t* cr, Point centre, double radius, Colour paint) {
  cairo_save(cr);
  cairo_new_path(cr);
  CirclePath(cr, centre, radius);
  SetColour(cr, paint);
  // Keeps the circle as the current path, so the shading below fills the same shape. The gradient
  // is fully transparent out to 0.86 of the radius, 117 pixels on a 136-pixel dial, and darkens
  // from there to the edge.
  cairo_fill_preserve(cr);
  // The bezel's rim shades the outer part of the dial.
  cairo_pattern_t* shade =
      cairo_pattern_create_radial(centre.x, centre.y, radius * 0.86, centre.x, centre.y, radius);
  cairo_pattern_add_color_stop_rgba(shade, 0.0, 0.0, 0.0, 0.0, 0.0);
  cairo_pattern_add_color_stop_rgba(shade, 1.0, 0.0, 0.0, 0.0, 0.35);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  cairo_restore(cr);
}

void DrawSquareBezel(cairo_t* cr, Point centre, double opening_radius, double ring_radius,
                     double screw_inset, double screw_radius) {
  cairo_surface_t* target = cairo_get_target(cr);
  const double width = cairo_image_surface_get_width(target);
  const double height = cairo_image_surface_get_height(target);
  // The square plate in the panel's paint, as every other face's surround.
  cairo_save(cr);
  // Even-odd leaves the plate open inside `ring_radius`, so whatever was drawn there before
  // survives. The bezel follows, so that its shadow falls on the plate, and covers the band down
  // to `opening_radius`.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  CirclePath(cr, centre, ring_radius);
  SetColour(cr, family::kPanel);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_save(cr);
  DrawEdgeBevel(cr, width, height, 2.0, 0.12, 0.35);
  cairo_restore(cr);
  DrawBezel(cr, centre, ring_radius, opening_radius);

  const double slot = kPi / 4.0;
  DrawScrew(cr, {screw_inset, screw_inset}, screw_radius, slot);
  DrawScrew(cr, {width - screw_inset, screw_inset}, screw_radius, slot + 1.1);
  DrawScrew(cr, {screw_inset, height - screw_inset}, screw_radius, slot + 2.3);
  DrawScrew(cr, {width - screw_inset, height - screw_inset}, screw_radius, slot + 0.5);
}

void DrawTick(cairo_t* cr, Point centre, double angle, const TickStyle& style) {
  const Point inner = OnCircle(centre, angle, style.inner_radius);
  const Point outer = OnCircle(centre, angle, style.outer_radius);
  cairo_save(cr);
  // Butt caps end the mark exactly at its two radii; other caps would lengthen it by half its
  // width at each end.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, style.width);
  cairo_move_to(cr, inner.x, inner.y);
  cairo_line_to(cr, outer.x, outer.y);
  SetColour(cr, style.colour);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawArc(cairo_t* cr, Point centre, double radius, double from, double to, double width,
             Colour colour) {
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, width);
  cairo_new_path(cr);
  // `radius` is the middle of the stroke, which spreads half of `width` to either side. If `to` is
  // less than `from`, Cairo adds full turns to it, so 5.5 to 0.5 crosses the +x axis and spans
  // about 1.28 radians.
  cairo_arc(cr, centre.x, centre.y, radius, from, to);  // Cairo's arc runs clockwise on screen
  SetColour(cr, colour);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawText(cairo_t* cr, std::string_view utf8, Point centre, const TextStyle& style) {
  const std::string text(utf8);
  cairo_save(cr);
  // The order matters: PlaceText measures with the font selected here, and the text path starts
  // from the point it moves to, which a later cairo_new_path would discard.
  SelectFont(cr, style);
  cairo_new_path(cr);
  PlaceText(cr, text, centre, IsHinted(style));
  cairo_text_path(cr, text.c_str());
  SetColour(cr, style.colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawFigureOutside(cairo_t* cr, std::string_view utf8, Point centre, double angle,
                       double radius, const TextStyle& style) {
  // The box's centre is pushed out until its edge meets the circle on the ray at `angle`. At angle
  // 0 with radius 101, a figure 20 wide is centred 111 out. Grid-fitting in DrawText may then
  // shift it by up to half a pixel on each axis.
  DrawText(cr, utf8, OnCircle(centre, angle, radius + CentreToInkEdge(cr, utf8, angle, style)),
           style);
}

void DrawPointer(cairo_t* cr, Point pivot, double length, double shoulder, double root_half_width,
                 double shoulder_half_width, Colour colour) {
  cairo_save(cr);
  cairo_new_path(cr);
  // The outline runs along the upper flank to the tip and back along the lower one, leaving a flat
  // end at the pivot for the hub to cover. `shoulder` should lie between 0 and `length`.
  cairo_move_to(cr, pivot.x, pivot.y - root_half_width);
  cairo_line_to(cr, pivot.x + shoulder, pivot.y - shoulder_half_width);
  cairo_line_to(cr, pivot.x + length, pivot.y);
  cairo_line_to(cr, pivot.x + shoulder, pivot.y + shoulder_half_width);
  cairo_line_to(cr, pivot.x, pivot.y + root_half_width);
  cairo_close_path(cr);
  SetColour(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawCounterweight(cairo_t* cr, Point pivot, double length, double half_width, Colour colour) {
  cairo_save(cr);
  cairo_new_path(cr);
  // The rounded end's radius is part of `length`: with the pivot at 50, length 30 and half width
  // 3.6, the arc's centre is at 23.6 and the tip at 20.
  const double end_centre = pivot.x - length + half_width;
  cairo_move_to(cr, pivot.x, pivot.y - half_width);
  cairo_line_to(cr, end_centre, pivot.y - half_width);
  // Going from top to bottom with decreasing angles takes the arc round the far left side;
  // cairo_arc would bulge it back towards the pivot.
  cairo_arc_negative(cr, end_centre, pivot.y, half_width, -kPi / 2.0, kPi / 2.0);
  cairo_line_to(cr, pivot.x, pivot.y + half_width);
  cairo_close_path(cr);
  SetColour(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawHub(cairo_t* cr, Point pivot, double radius, Colour cap, Colour rim) {
  cairo_save(cr);
  cairo_new_path(cr);
  CirclePath(cr, pivot, radius);
  SetColour(cr, rim);
  cairo_fill(cr);
  cairo_new_path(cr);
  // The cap leaves a rim 1.5 pixels wide, so `radius` must be larger than that. The hub belongs on
  // top of the pointer and the counterweight, hiding their flat ends at the pivot.
  CirclePath(cr, pivot, radius - 1.5);
  SetColour(cr, cap);
  cairo_fill(cr);
  // A dome's soft glow, centred so that it does not turn with the needle.
  cairo_pattern_t* dome =
      cairo_pattern_create_radial(pivot.x, pivot.y, 0.0, pivot.x, pivot.y, radius - 1.5);
  cairo_pattern_add_color_stop_rgba(dome, 0.0, 1.0, 1.0, 1.0, 0.22);
  cairo_pattern_add_color_stop_rgba(dome, 1.0, 1.0, 1.0, 1.0, 0.0);
  cairo_new_path(cr);
  CirclePath(cr, pivot, radius - 1.5);
  cairo_set_source(cr, dome);
  cairo_fill(cr);
  cairo_pattern_destroy(dome);
  cairo_restore(cr);
}

}  // namespace artwork
