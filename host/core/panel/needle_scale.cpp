#include "host/core/panel/needle_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "host/core/text/value_text.h"

namespace {

// Halvings that narrow a bracket of source values to its boundary: from
// 5e6 wide to below the spacing of doubles near any value asked.
constexpr int kHalvings = 90;
// Values between the ends at which what the needle shows must be monotone.
constexpr int kMonotoneSamples = 64;

// The spread of source values first asked: 0 and +-{1, 2, 5} x 10^k from
// 0.01 to 5e6, in order.
std::vector<double> Spread() {
  std::vector<double> spread{0};
  for (double decade = 0.01; decade <= 1e6; decade *= 10) {
    for (const double step : {1.0, 2.0, 5.0}) {
      spread.push_back(decade * step);
      spread.push_back(-decade * step);
    }
  }
  std::sort(spread.begin(), spread.end());
  return spread;
}

// The roundest decimal that `wanted` takes within 1e-12 of the middle of
// [a, b] (a bracket narrowed to where doubles run out), else `fallback`:
// a boundary at 400 is read as 400, and one by 0 as 0, not as the last
// double that still shows what they show. Tried at whole hundreds,
// tens, ones, tenths and so on, the coarsest first.
template <class Wanted>
double ShortestNear(double a, double b, double fallback, Wanted wanted) {
  const double middle = a / 2 + b / 2;
  const double reach = 1e-12 * std::max(1.0, std::fabs(middle));
  for (int places = -15; places <= 17; ++places) {
    double x = 0;
    if (places <= 0) {
      const double step = std::pow(10.0, -places);
      x = std::round(middle / step) * step;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", places, middle);
      x = std::strtod(text, nullptr);
    }
    if (std::fabs(x - middle) <= reach && wanted(x)) return x;
  }
  return fallback;
}

// The boundary between `outside` (where `is_outside` holds of what is
// shown) and `inside`: the shortest decimal there that shows `edge`, the
// end of the reach it is held at, else the last double found outside.
template <class Ask, class IsOutside>
double Narrow(double outside, double inside, double edge, Ask& ask, const IsOutside& is_outside) {
  for (int i = 0; i < kHalvings; ++i) {
    const double middle = outside / 2 + inside / 2;
    if (middle == outside || middle == inside) break;
    (is_outside(ask(middle)) ? outside : inside) = middle;
  }
  return ShortestNear(outside, inside, outside, [&](double x) { return ask(x) == edge; });
}

template <class Ask>
std::optional<double> Showing(double from, double to, bool rising, double shown, Ask& ask) {
  double low = from, high = to;  // what low shows is before `shown`, high's at or past it
  const auto before = [&](double value) { return rising ? value < shown : value > shown; };
  if (before(ask(to)) || (!before(ask(from)) && ask(from) != shown)) return std::nullopt;
  if (ask(from) == shown) return from;
  for (int i = 0; i < kHalvings; ++i) {
    const double middle = low / 2 + high / 2;
    if (middle == low || middle == high) break;
    (before(ask(middle)) ? low : high) = middle;
  }
  return ShortestNear(low, high, high, [&](double x) { return ask(x) == shown; });
}

std::string Decimal(double value) { return ShortestDecimal(value); }

}  // namespace

std::optional<NeedleReading> ReadNeedleScale(const ShownOf& shown_of,
                                             const std::vector<double>& calibration,
                                             const std::string& source_name, std::string& problem) {
  double low = INFINITY, high = -INFINITY;
  for (const double point : calibration) {
    low = std::min(low, point);
    high = std::max(high, point);
  }
  if (calibration.empty() || !std::isfinite(low) || !std::isfinite(high)) {
    problem = "its calibration holds no finite values to read by";
    return std::nullopt;
  }
  const auto ask = [&](double source) { return shown_of(source); };
  const std::vector<double> spread = Spread();
  std::vector<double> values;
  for (const double s : spread) values.push_back(ask(s));
  const bool rising = values.back() > values.front();
  if (!rising && !(values.back() < values.front())) {
    problem = "what it shows does not rise or fall with " + source_name + " (" +
              Decimal(values.front()) + " at " + Decimal(spread.front()) + ", " +
              Decimal(values.back()) + " at " + Decimal(spread.back()) + ")";
    return std::nullopt;
  }
  // A gauge that holds its value short of its calibration's ends is read
  // to where it holds.
  low = std::max(low, std::min(values.front(), values.back()));
  high = std::min(high, std::max(values.front(), values.back()));
  const auto below = [&](double value) { return rising ? value <= low : value >= high; };
  const auto beyond = [&](double value) { return rising ? value >= high : value <= low; };
  size_t first_in = 0;
  while (first_in < values.size() && below(values[first_in])) ++first_in;
  size_t last_in = values.size();
  while (last_in > 0 && beyond(values[last_in - 1])) --last_in;
  if (first_in >= last_in) {
    problem = "no value of " + source_name + " takes it between the ends of its reach";
    return std::nullopt;
  }
  NeedleReading reading;
  reading.rising = rising;
  reading.from = first_in == 0 ? spread.front()
                               : Narrow(spread[first_in - 1], spread[first_in], rising ? low : high,
                                        ask, below);
  reading.to = last_in == values.size()
                   ? spread.back()
                   : Narrow(spread[last_in], spread[last_in - 1], rising ? high : low, ask, beyond);
  if (!(reading.to > reading.from)) {
    problem = "it jumps across its reach at " + source_name + " = " + Decimal(reading.from);
    return std::nullopt;
  }
  // Monotone between the ends, or no table can be read from it.
  double previous = ask(reading.from);
  for (int i = 1; i <= kMonotoneSamples; ++i) {
    const double s = reading.from + (reading.to - reading.from) * i / kMonotoneSamples;
    const double value = ask(s);
    if (!(rising ? value >= previous : value <= previous)) {
      problem = "what it shows is not monotone in " + source_name + " from " +
                Decimal(reading.from) + " to " + Decimal(reading.to) + " (" + Decimal(value) +
                " at " + Decimal(s) + " after " + Decimal(previous) + ")";
      return std::nullopt;
    }
    previous = value;
  }
  const auto row = [&](double source) { return NeedleRow{.source = source, .shown = ask(source)}; };
  reading.rows.push_back(row(reading.from));
  const double first_shown = reading.rows.front().shown;
  const double last_shown = ask(reading.to);
  std::vector<double> figures;
  for (const double point : calibration) {
    const bool between = rising ? point > first_shown && point < last_shown
                                : point < first_shown && point > last_shown;
    if (between) figures.push_back(point);
  }
  for (const double figure : figures) {
    if (const auto source = Showing(reading.from, reading.to, rising, figure, ask)) {
      reading.rows.push_back(row(*source));
    }
  }
  reading.rows.push_back(row(reading.to));
  std::sort(reading.rows.begin(), reading.rows.end(),
            [](const NeedleRow& a, const NeedleRow& b) { return a.source < b.source; });
  reading.rows.erase(std::unique(reading.rows.begin(), reading.rows.end(),
                                 [](const NeedleRow& a, const NeedleRow& b) {
                                   return a.source == b.source || a.shown == b.shown;
                                 }),
                     reading.rows.end());
  return reading;
}

std::optional<double> SourceShowingOn(const ShownOf& shown_of, const NeedleReading& reading,
                                      double shown) {
  const auto ask = [&](double source) { return shown_of(source); };
  return Showing(reading.from, reading.to, reading.rising, shown, ask);
}
