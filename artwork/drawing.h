// Drawing helpers shared by every gauge family's artwork: the instrument
// body (panel, screws, bezel, dial), the scale (ticks, arcs, figures), text
// and needle parts. Angles are screen angles in radians, as
// needle_placement.h gives them: 0 along +x, growing clockwise.
#pragma once

#include <cairo.h>

#include <string_view>

#include "runtime/gauge_records.h"

namespace artwork {

struct Colour {
  double r;
  double g;
  double b;
};

// From 0..255 channels.
constexpr Colour Rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
constexpr Colour Grey8(int level) { return Rgb8(level, level, level); }

struct Point {
  double x;
  double y;
};

// The centre of a pixel, where Cairo should aim to hit it.
constexpr Point PixelCentre(PixelPoint p) { return {p.x + 0.5, p.y + 0.5}; }

Point OnCircle(Point centre, double angle, double radius);

void SetColour(cairo_t* cr, Colour colour, double alpha = 1.0);

// --- Instrument body ----------------------------------------------------------

// The whole bitmap in the panel's matte paint, with a faint bevel at its edges.
void FillPanel(cairo_t* cr, Colour paint);

// A slotted mounting screw head.
void DrawScrew(cairo_t* cr, Point centre, double radius, double slot_angle);

// A turned metal ring from `outer_radius` in to `inner_radius`, lit from the
// top left, with a chamfer falling towards the dial.
void DrawBezel(cairo_t* cr, Point centre, double outer_radius, double inner_radius);

// A flat dial, a little shaded under the bezel's rim.
void FillDial(cairo_t* cr, Point centre, double radius, Colour paint);

// A square plate in the panel's paint over the whole bitmap, with a turned
// ring (DrawBezel) from `ring_radius` in to a round opening of
// `opening_radius` about `centre`, and a screw in each corner `screw_inset`
// from both edges.
void DrawSquareBezel(cairo_t* cr, Point centre, double opening_radius, double ring_radius,
                     double screw_inset, double screw_radius);

// --- Scale --------------------------------------------------------------------

struct TickStyle {
  double inner_radius;
  double outer_radius;
  double width;
  Colour colour;
};

// A radial mark; square ends, centred on the angle.
void DrawTick(cairo_t* cr, Point centre, double angle, const TickStyle& style);

// A clockwise arc from angle `from` to `to`.
void DrawArc(cairo_t* cr, Point centre, double radius, double from, double to, double width,
             Colour colour);

// --- Text ---------------------------------------------------------------------

// Every text of ours is DejaVu Sans; drawing throws if fontconfig does not
// resolve that family, rather than drawing in some other font.
inline constexpr const char* kFontFamily = "DejaVu Sans";

enum class FontWeight { kBook, kBold };

struct TextStyle {
  double size;  // em size in pixels
  FontWeight weight;
  Colour colour;
};

// Upright text whose ink box is centred on `centre`. Text of
// family::kHintedTextMaximum pixels or less is grid-fitted: hinted, and set
// on the whole pixel nearest that place.
void DrawText(cairo_t* cr, std::string_view utf8, Point centre, const TextStyle& style);

// An upright scale figure at `angle` outside the scale, its ink box just
// outside `radius`: the box edge nearest the centre touches the circle, so
// every figure keeps the same gap to its mark whatever its shape.
void DrawFigureOutside(cairo_t* cr, std::string_view utf8, Point centre, double angle,
                       double radius, const TextStyle& style);

// --- Needle parts -------------------------------------------------------------
// Drawn pointing along +x from the pivot, as the host expects needle bitmaps.

// A tapered lance: `root_half_width` at the pivot, `shoulder_half_width` at
// `shoulder` pixels out, then straight flanks to a point at `length`.
void DrawPointer(cairo_t* cr, Point pivot, double length, double shoulder, double root_half_width,
                 double shoulder_half_width, Colour colour);

// A short tail behind the pivot, with a rounded end, `length` to its tip.
void DrawCounterweight(cairo_t* cr, Point pivot, double length, double half_width, Colour colour);

// A round hub cap over the pivot, rotationally symmetric so its shading does
// not turn with the needle.
void DrawHub(cairo_t* cr, Point pivot, double radius, Colour cap, Colour rim);

}  // namespace artwork
