// The engine temperature gauges' bitmaps, drawn by the artwork tool: the oil
// inlet face (Q54_oil_temp, Q54_oil_temp2), the coolant face (KD71_coolant1,
// KD71_coolant2) and the needle every 300 x 300 engine dial shares.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "artwork/engine_dial.h"
#include "gauges/shared/engine_temperature.h"

namespace engine_temperature {

// Where the coolant face's red limit line stands.
inline constexpr double kCoolantLimitMark = 105.0;

// The source value that makes a needle show `shown` (before the limits).
inline double SourceFor(double shown) { return shown / kSourceFactor + kSourceOffset; }

void DrawOilFace(cairo_t* cr);
void DrawCoolantFace(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kOilBitmaps[] = {
    artwork::engine_dial::DialFaceArtwork(kOilFaceBitmap, 8, DrawOilFace),
    artwork::engine_dial::DialNeedleArtwork(kNeedleBitmap),
};

inline constexpr artwork::BitmapArtwork kCoolantBitmaps[] = {
    artwork::engine_dial::DialFaceArtwork(kCoolantFaceBitmap, 24, DrawCoolantFace),
    artwork::engine_dial::DialNeedleArtwork(kNeedleBitmap),
};

}  // namespace engine_temperature
