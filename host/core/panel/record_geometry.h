// Where a gauge's records place things, judged before anything is drawn
// from them: every position, pivot, calibration point and click box must be
// a finite number of pixels near a face. A record that reaches far outside
// every face the host draws is a finding of `check`, and `render` and the
// preview refuse to draw it, so that nothing the module wrote there decides
// how long the host loops or where it writes. Pure: the records in, the
// lines that say what is wrong out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gauge_records.h"

// The largest side of a bitmap the host decodes, and so of a face.
inline constexpr int32_t kLargestFaceSide = 8192;

// What a pixel of a face or of an element's bitmap may be: no more than
// the largest face's side left of or above the largest face, nor beyond it
// by more. Not the gauge's own face: a module's bitmaps may be stand-ins
// smaller than the dial its records describe.
struct PixelReach {
  int64_t left, top, right, bottom;  // inclusive
};
inline constexpr PixelReach kPixelReach = {.left = -kLargestFaceSide,
                                           .top = -kLargestFaceSide,
                                           .right = 2 * kLargestFaceSide,
                                           .bottom = 2 * kLargestFaceSide};

bool WithinReach(int64_t x, int64_t y);

// Each returns one line per thing wrong ("position (20000, 0) lies far
// outside every face, expected within (-8192, -8192) to (16384, 16384)"),
// none when the record may be drawn.
// An element: `position` a face pixel, `pivot` a pixel of its own bitmap.
std::vector<std::string> ElementGeometryProblems(PixelPoint position, PixelPoint pivot);
// One calibration point of a needle: (x, y) a face pixel, `value` a finite
// number.
std::vector<std::string> CalibrationPointProblems(const NonlinearityPoint& point);
// A click area's box: both its corners within reach (a box of no width or
// height is check's own finding, and nothing a click can reach).
std::vector<std::string> ClickBoxProblems(PixelBox box);
