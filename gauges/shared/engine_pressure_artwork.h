// The engine pressure gauges' bitmaps, drawn by the artwork tool: the fuel
// face (Q54_Fuel_Pres), the oil face (Q54_oil_pres, Q54_oil_pres2) and the
// needle every 300 x 300 engine dial shares, under each module's own id.
#pragma once

#include <cairo.h>

#include "gauges/shared/engine_pressure.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/engine_dial.h"

namespace engine_pressure {

void DrawFuelFace(cairo_t* cr);
void DrawOilFace(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kFuelArtwork[] = {
    {.id = kFuelFaceBitmap,
     .width = artwork::engine_dial::kFaceSize,
     .height = artwork::engine_dial::kFaceSize,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawFuelFace},
    {.id = kFuelNeedleBitmap,
     .width = artwork::engine_dial::kNeedleWidth,
     .height = artwork::engine_dial::kNeedleHeight,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kNeedle,
     .draw = artwork::engine_dial::DrawNeedle},
};

inline constexpr artwork::BitmapArtwork kOilArtwork[] = {
    {.id = kOilFaceBitmap,
     .width = artwork::engine_dial::kFaceSize,
     .height = artwork::engine_dial::kFaceSize,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawOilFace},
    {.id = kOilNeedleBitmap,
     .width = artwork::engine_dial::kNeedleWidth,
     .height = artwork::engine_dial::kNeedleHeight,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kNeedle,
     .draw = artwork::engine_dial::DrawNeedle},
};

}  // namespace engine_pressure
