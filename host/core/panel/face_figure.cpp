/*
 * Turns the value a needle shows into the words for the figure it points at. FaceFigureOf finds
 * the gauge's known face and compares the calibration point by point, then hands the face's
 * figures to FigureAmong, which places the value among them. FaceFigureText words the result. An
 * unknown gauge, another table or an empty face ends in nullopt rather than a guess.
 */
#include "host/core/panel/face_figure.h"

#include <cmath>

#include "gauges/shared/face_figures.h"

namespace {

// Within this share of the gap to the neighbouring figure, the needle is on
// the figure: a reading's rounding (25.00000000000005) is on 25.
constexpr double kOnShare = 1.0 / 1000.0;

// With figures at 2800 and 3000 the gap is 200, so a needle within 0.2 of either counts as on it:
// 2800.1 is on, 2900 is not. A NaN is near nothing.
bool Near(double shown, double value, double gap) {
  return std::abs(shown - value) <= gap * kOnShare;
}

FaceFigureReading On(const FaceFigure& figure, FigurePlace place = FigurePlace::kOn) {
  return {.place = place, .figure = figure.text, .next = {}};
}

}  // namespace

std::optional<FaceFigureReading> FigureAmong(std::span<const FaceFigure> figures, double shown) {
  if (figures.empty()) return std::nullopt;
  const FaceFigure& first = figures.front();
  const FaceFigure& last = figures.back();
  // One figure has no neighbour and so no gap to measure by; only an exact match is on it.
  if (figures.size() == 1) {
    return On(first, shown == first.value ? FigurePlace::kOn : FigurePlace::kHeld);
  }
  // The host holds a needle showing NaN at its first point.
  if (std::isnan(shown) || shown <= first.value) {
    const bool on = !std::isnan(shown) && Near(shown, first.value, figures[1].value - first.value);
    return On(first, on ? FigurePlace::kOn : FigurePlace::kHeld);
  }
  if (shown >= last.value) {
    const double gap = last.value - figures[figures.size() - 2].value;
    return On(last, Near(shown, last.value, gap) ? FigurePlace::kOn : FigurePlace::kHeld);
  }
  // The value is now strictly between the first and last figures, so the loop stops at the last
  // interval at the latest and i + 1 stays a valid index.
  size_t i = 0;
  while (!(shown < figures[i + 1].value)) ++i;
  const FaceFigure& below = figures[i];
  const FaceFigure& above = figures[i + 1];
  const double gap = above.value - below.value;
  if (Near(shown, below.value, gap)) return On(below);
  if (Near(shown, above.value, gap)) return On(above);
  return FaceFigureReading{
      .place = FigurePlace::kBetween, .figure = below.text, .next = above.text};
}

std::optional<FaceFigureReading> FaceFigureOf(std::string_view gauge_name,
                                              std::span<const NonlinearityPoint> calibration,
                                              double shown) {
  const face_figures::GaugeFigures* gauge = face_figures::FindGauge(gauge_name);
  if (gauge == nullptr || gauge->figures.empty()) return std::nullopt;
  // Equal sizes let one index walk both tables.
  if (calibration.size() != gauge->calibration.size()) return std::nullopt;
  for (size_t i = 0; i < calibration.size(); ++i) {
    const NonlinearityPoint& got = calibration[i];
    const NonlinearityPoint& drawn_for = gauge->calibration[i];
    // The comparison is exact, with no tolerance, and a NaN value counts as a difference.
    if (got.x != drawn_for.x || got.y != drawn_for.y || !(got.value == drawn_for.value)) {
      return std::nullopt;
    }
  }
  return FigureAmong(gauge->figures, shown);
}

std::string FaceFigureText(const FaceFigureReading& reading) {
  switch (reading.place) {
    case FigurePlace::kOn:
      return reading.figure;
    case FigurePlace::kBetween:
      return "between " + reading.figure + " and " + reading.next;
    case FigurePlace::kHeld:
      return reading.figure + ", held at the scale's end";
  }
  return reading.figure;
}
