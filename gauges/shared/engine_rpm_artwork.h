// The engine RPM gauges' bitmaps, drawn by the artwork tool: one face and
// one needle, shared by KD_71_RPM_1 and KD_71_RPM_2.
#pragma once

#include <cairo.h>

#include "artwork/artwork.h"
#include "gauges/shared/engine_rpm.h"

namespace engine_rpm {

// The dial is figured from 14 to 44 (hundreds of RPM), a mark every 100.
inline constexpr int kFirstMark = 14;
inline constexpr int kLastMark = 44;

// The value (RPM) the needle shows when it points at `mark`.
double MarkValue(int mark);

// Where the host points the needle at `mark`, from the calibration table.
double MarkAngle(int mark);

// The source value that makes the needle show `shown` (before the limits).
inline double SourceFor(double shown) { return shown - kOffset; }

void DrawFace(cairo_t* cr);
void DrawNeedle(cairo_t* cr);

inline constexpr artwork::BitmapArtwork kBitmaps[] = {
    {.id = kFaceBitmap,
     .width = 495,
     .height = 503,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kFace,
     .draw = DrawFace},
    {.id = kNeedleBitmap,
     .width = 285,
     .height = 36,
     .bits_per_pixel = 8,
     .role = artwork::BitmapRole::kNeedle,
     .draw = DrawNeedle},
};

}  // namespace engine_rpm
