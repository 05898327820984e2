// The one look every face of ours shares, written once: the paints, the
// type scale, the marks' weights and where the legend lines stand. Sizes
// are shares of the face's width, so two faces shown at the same size on a
// panel carry the same type and the same weight of marks; the 300-pixel
// engine dials are the unit (Unit() == 1 there).
#pragma once

#include "artwork/drawing.h"

namespace artwork::family {

// Matte panel paint: every plate and every face's surround.
inline constexpr Colour kPanel = Rgb8(44, 45, 48);
// Near-black dial paint: pure black is the host's transparency.
inline constexpr Colour kDial = Grey8(16);
// Ink of every mark, figure and legend, and of the red limit lines.
inline constexpr Colour kMarking = Rgb8(238, 238, 230);
inline constexpr Colour kWarning = Rgb8(214, 38, 30);

// How many pixels of a `face_width` face one pixel of the 300-pixel dials is.
constexpr double Unit(double face_width) { return face_width / 300.0; }

// Em sizes in pixels. The smallest, the figures, are 14 pixels on the
// 300-pixel dials: still 7 pixels when a face is shown at half size. Figures stand outside the
// marks on every dial, beyond the needle's reach, so no needle ever covers one.
struct TypeScale {
  double figure;    // scale figures, bold
  double quantity;  // the word naming the quantity (OIL, RPM), bold
  double units;     // the units line (kg/cm2, degrees C), book
  double letter;    // an instrument's large identifying letter, bold
};
constexpr TypeScale TypeFor(double face_width) {
  const double u = Unit(face_width);
  return {.figure = 14.0 * u, .quantity = 16.0 * u, .units = 15.0 * u, .letter = 30.0 * u};
}

// The marks' stroke widths in pixels.
struct MarkWeights {
  double major;       // long marks and limit lines
  double medium;      // the airspeed dial's marks at every 50
  double minor;       // short marks
  double scale_line;  // the line closing the marks' common end
};
constexpr MarkWeights WeightsFor(double face_width) {
  const double u = Unit(face_width);
  return {.major = 3.15 * u, .medium = 2.4 * u, .minor = 1.8 * u, .scale_line = 1.2 * u};
}

// Legend lines stack downwards from just below the needle's counterweight,
// which reaches `counterweight_reach` pixels from the needle's position:
// no legend lies where the counterweight or the pointer sweeps in normal
// running. Offsets are the lines' centres below the needle's position.
struct LegendPlaces {
  double first_line;   // the quantity word, or the units line if there is none
  double second_line;  // the units line under a quantity word
};
constexpr LegendPlaces LegendPlacesFor(double face_width, double counterweight_reach) {
  const double u = Unit(face_width);
  return {.first_line = counterweight_reach + 12.0 * u,
          .second_line = counterweight_reach + 30.0 * u};
}

// Text of this em size or smaller is grid-fitted: hinted outlines set on
// whole pixels, so stems and bars stay sharp.
inline constexpr double kHintedTextMaximum = 16.0;

}  // namespace artwork::family
