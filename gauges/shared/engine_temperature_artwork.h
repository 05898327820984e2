// The engine temperature gauges' bitmaps, drawn by the artwork tool: the oil
// inlet face (Q54_oil_temp, Q54_oil_temp2), the coolant face (KD71_coolant1,
// KD71_coolant2) and the needle every 300 x 300 engine dial shares.
#pragma once

#include <cairo.h>

#include "gauges/shared/engine_temperature.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/engine_dial.h"

namespace engine_temperature {

// Where the coolant face's red limit line stands.
inline constexpr double kCoolantLimitMark = 105.0;

void DrawOilFace(cairo_t* cr);
void DrawCoolantFace(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kNeedleArtwork = {
    .id = kNeedleBitmap,
    .width = artwork::engine_dial::kNeedleWidth,
    .height = artwork::engine_dial::kNeedleHeight,
    .bits_per_pixel = 8,
    .role = artwork::BitmapRole::kNeedle,
    .draw = artwork::engine_dial::DrawNeedle};

inline constexpr artwork::BitmapArtwork kOilArtwork[] = {
    {.id = kOilFaceBitmap,
     .width = artwork::engine_dial::kFaceSize,
     .height = artwork::engine_dial::kFaceSize,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawOilFace},
    kNeedleArtwork,
};

inline constexpr artwork::BitmapArtwork kCoolantArtwork[] = {
    {.id = kCoolantFaceBitmap,
     .width = artwork::engine_dial::kFaceSize,
     .height = artwork::engine_dial::kFaceSize,
     .bits_per_pixel = 24,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawCoolantFace},
    kNeedleArtwork,
};

}  // namespace engine_temperature
