// What the 300 x 300 engine dials share, pressure and temperature alike:
// the instrument body, the scale's layout and the one 125 x 21 needle. All
// of them put the needle at face pixel (150, 150); its bitmap pivots at
// (50, 9), (49, 9) or (50, 10) depending on the module, which the hub
// covers whichever it is.
#pragma once

#include <cairo.h>

#include <span>
#include <string_view>

#include "artwork/artwork.h"
#include "artwork/drawing.h"

namespace artwork::engine_dial {

inline constexpr int kFaceSize = 300;
inline constexpr int kNeedleWidth = 125;
inline constexpr int kNeedleHeight = 21;

// The face pixel under the needle's pivot.
inline constexpr PixelPoint kNeedlePosition = {.x = 150, .y = 150};

enum class MarkKind {
  kMajor,    // long, usually figured; out to the figures
  kMinor,    // short: from the scale line past the needle's tip only
  kWarning,  // a red limit line, as long as a major mark
};

struct Mark {
  double angle;  // screen angle, from needle_placement
  MarkKind kind;
  const char* figure;  // null: unfigured
};

// Panel, screws, the near-black dial and the bezel.
void DrawBody(cairo_t* cr);

// Marks, their figures outside the scale, and the line the marks run out
// from, just inside the needle's tip, from the first mark to the last.
void DrawScale(cairo_t* cr, std::span<const Mark> marks);

// The legend on the needle's column below the counterweight's reach, in
// the family's type: the quantity word, then the units line (either may be
// null; the units line moves up when there is no quantity word).
void DrawLegend(cairo_t* cr, const char* quantity, const char* units);

// The instrument's large identifying letter, in the scale's gap at the
// bottom of the dial.
void DrawLetter(cairo_t* cr, std::string_view letter);

// The needle, pointing along +x; the same drawing serves every module.
void DrawNeedle(cairo_t* cr);

// The registry rows of these dials: a 300 x 300 face, and the shared needle
// under whichever id a module gives it.
constexpr BitmapArtwork DialFaceArtwork(uint32_t id, int bits_per_pixel, DrawFunction draw) {
  return {.id = id,
          .width = kFaceSize,
          .height = kFaceSize,
          .bits_per_pixel = bits_per_pixel,
          .role = BitmapRole::kFace,
          .draw = draw};
}
constexpr BitmapArtwork DialNeedleArtwork(uint32_t id) {
  return {.id = id,
          .width = kNeedleWidth,
          .height = kNeedleHeight,
          .bits_per_pixel = 8,
          .role = BitmapRole::kNeedle,
          .draw = DrawNeedle};
}

}  // namespace artwork::engine_dial
