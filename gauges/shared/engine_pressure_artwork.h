// The engine pressure gauges' bitmaps, drawn by the artwork tool: the fuel
// face (Q54_Fuel_Pres), the oil face (Q54_oil_pres, Q54_oil_pres2) and the
// needle every 300 x 300 engine dial shares, under each module's own id.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "artwork/engine_dial.h"
#include "gauges/shared/engine_pressure.h"

namespace engine_pressure {

// The source value that makes a needle show `shown` (before the limits).
inline double SourceFor(double shown) { return shown / kPressureFactor; }

void DrawFuelFace(cairo_t* cr);
void DrawOilFace(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kFuelBitmaps[] = {
    artwork::engine_dial::DialFaceArtwork(kFuelFaceBitmap, 8, DrawFuelFace),
    artwork::engine_dial::DialNeedleArtwork(kFuelNeedleBitmap),
};

inline constexpr artwork::BitmapArtwork kOilBitmaps[] = {
    artwork::engine_dial::DialFaceArtwork(kOilFaceBitmap, 8, DrawOilFace),
    artwork::engine_dial::DialNeedleArtwork(kOilNeedleBitmap),
};

}  // namespace engine_pressure
