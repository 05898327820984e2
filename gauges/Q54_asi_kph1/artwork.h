// The airspeed indicator's bitmaps, drawn by the artwork tool: a square-
// bezelled face lettered in tens of km/h, and its needle; and its place on
// the gallery sheet.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "gauges/Q54_asi_kph1/gauge.h"
#include "gauges/shared/gauge_artwork.h"

namespace Q54_asi_kph1 {

void DrawFace(cairo_t* cr);
void DrawNeedle(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kBitmaps[] = {
    {.id = kFaceBitmap,
     .width = 497,
     .height = 502,
     .bits_per_pixel = 24,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawFace},
    {.id = kNeedleBitmap,
     .width = 320,
     .height = 40,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kNeedle,
     .draw = DrawNeedle},
};

// The source value that makes the needle show `shown` (before the limits).
inline double SourceFor(double shown) { return shown / kKphFactor; }

inline constexpr GaugeArtwork kArtwork = NeedleGaugeArtwork(
    kGauge, kBitmaps,
    {.shown = 350, .source_for = SourceFor, .sheet = {.from = 0, .to = 440, .step = 40}});

}  // namespace Q54_asi_kph1
