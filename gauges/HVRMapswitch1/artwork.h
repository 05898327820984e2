// The map switch's bitmaps, drawn by the artwork tool: the plate, and the
// two frames of the lever icon that lie over it.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "artwork/drawing.h"
#include "gauges/HVRMapswitch1/gauge.h"

namespace HVRMapswitch1 {

inline constexpr int kPlateWidth = 80;
inline constexpr int kPlateHeight = 135;

// The lever turns about the centre of the switch's bezel, on the plate's
// middle row and between its middle columns, so flipping one frame about
// that row gives the other.
inline constexpr artwork::Point kLeverPivot = {kPlateWidth / 2.0, kPlateHeight / 2.0};
// Nothing of the lever lies farther than this from its pivot.
inline constexpr double kLeverReach = 32.0;

void DrawPlate(cairo_t* cr);
void DrawLeverDown(cairo_t* cr);
void DrawLeverUp(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kArtwork[] = {
    {.id = kFaceBitmap,
     .width = kPlateWidth,
     .height = kPlateHeight,
     .bits_per_pixel = 24,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawPlate},
    {.id = kLeverBitmap + kOff,
     .width = kPlateWidth,
     .height = kPlateHeight,
     .bits_per_pixel = 24,
     .role = artwork::BitmapRole::kIconFrame,
     .draw = DrawLeverDown},
    {.id = kLeverBitmap + kOn,
     .width = kPlateWidth,
     .height = kPlateHeight,
     .bits_per_pixel = 24,
     .role = artwork::BitmapRole::kIconFrame,
     .draw = DrawLeverUp},
};

}  // namespace HVRMapswitch1
