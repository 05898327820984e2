// Where the host points a needle: the rule every dial we draw must agree with.
//
// Each calibration point's angle is measured at the needle's position on the
// face towards the point's (x, y). Between neighbouring points the needle
// moves linearly in angle, clockwise on the screen (y grows downwards) from
// the first point towards the last; beyond the end points it is held there.
// No Cairo here: the substitute host places needles with the same code.
#pragma once

#include <cmath>
#include <numbers>
#include <span>

#include "runtime/gauge_records.h"

namespace needle_placement {

inline constexpr double kFullTurn = 2.0 * std::numbers::pi;

// Screen angle in radians of `point` seen from `centre`: 0 along +x, growing
// clockwise on the screen, in (-pi, pi].
inline double AngleTowards(PixelPoint centre, PixelPoint point) {
  return std::atan2(static_cast<double>(point.y - centre.y),
                    static_cast<double>(point.x - centre.x));
}

inline double PointAngle(PixelPoint centre, const NonlinearityPoint& point) {
  return AngleTowards(centre, {.x = point.x, .y = point.y});
}

// How far one turns clockwise from `from` to `to`, in [0, 2 pi).
inline double ClockwiseSweep(double from, double to) {
  double sweep = std::fmod(to - from, kFullTurn);
  if (sweep < 0.0) sweep += kFullTurn;
  return sweep;
}

// The needle's angle for `value`: the first point's angle plus the clockwise
// sweeps up to the value, so the result grows monotonically along the table
// and may exceed pi (take cos/sin of it, or reduce it, as needed).
inline double NeedleAngle(std::span<const NonlinearityPoint> calibration, PixelPoint centre,
                          double value) {
  if (calibration.empty()) return 0.0;
  double angle = PointAngle(centre, calibration[0]);
  const bool rising = calibration.back().value >= calibration.front().value;
  // Held at the first point below it (or NaN), at the last one beyond it.
  if (!(rising ? value > calibration.front().value : value < calibration.front().value)) {
    return angle;
  }
  for (size_t i = 0; i + 1 < calibration.size(); ++i) {
    const NonlinearityPoint& from = calibration[i];
    const NonlinearityPoint& to = calibration[i + 1];
    const double sweep = ClockwiseSweep(PointAngle(centre, from), PointAngle(centre, to));
    const bool reached = rising ? value <= to.value : value >= to.value;
    if (reached && to.value != from.value) {
      return angle + (value - from.value) / (to.value - from.value) * sweep;
    }
    angle += sweep;
  }
  return angle;
}

}  // namespace needle_placement
