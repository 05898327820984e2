// The map switch's bitmaps, drawn by the artwork tool: the plate, and the
// two frames of the lever icon that lie over it; and its place on the
// gallery sheet, OFF and then ON after a click in the middle of its area.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "artwork/drawing.h"
#include "gauges/HVRMapswitch1/gauge.h"
#include "gauges/shared/gauge_artwork.h"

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

inline constexpr artwork::BitmapArtwork kBitmaps[] = {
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

inline constexpr GaugeArtwork kArtwork =
    ClickGaugeArtwork(kGaugeName, kBitmaps,
                      {.at_rest = "OFF",
                       .after_click = "ON after a click",
                       .click = {.x = kClickBox.left + kClickBox.width / 2,
                                 .y = kClickBox.top + kClickBox.height / 2},
                       .mouse_flags = kClickMouseFlags});

}  // namespace HVRMapswitch1
