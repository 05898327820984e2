/*
 * Inverts a needle's value callback numerically: samples it to learn its direction, halves towards
 * the reading, then prefers a rounder source value that reads the same. SliderMargin widens a
 * scale's ends into a slider's range.
 */
#include "host/preview/source_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/core/text/value_text.h"

std::optional<double> SourceShowing(const std::function<double(double)>& at, double low,
                                    double high, double shown, std::string& why) {
  constexpr int kLooks = 64;
  std::vector<double> values;
  for (int k = 0; k <= kLooks; ++k) values.push_back(at(low + (high - low) * k / kLooks));
  // The two ends give the direction; level stretches between them are allowed.
  const bool rising = values.back() > values.front();
  bool monotone = values.back() != values.front();
  for (int k = 1; monotone && k <= kLooks; ++k) {
    monotone = rising ? values[k] >= values[k - 1] : values[k] <= values[k - 1];
  }
  if (!monotone) {
    why = "its needle's value is not monotone over the slider's range " + ShortestDecimal(low) +
          " to " + ShortestDecimal(high);
    return std::nullopt;
  }
  if (shown < std::min(values.front(), values.back()) ||
      shown > std::max(values.front(), values.back())) {
    why = "the slider's range " + ShortestDecimal(low) + " to " + ShortestDecimal(high) +
          " shows " + ShortestDecimal(values.front()) + " to " + ShortestDecimal(values.back()) +
          ", not " + ShortestDecimal(shown);
    return std::nullopt;
  }
  double below = low, above = high;
  for (int k = 0; k < 64; ++k) {
    // On a rising needle a middle that reads low moves `below` up; on a falling one a middle that
    // reads low moves `above` down.
    const double middle = (below + above) / 2;
    ((at(middle) < shown) == rising ? below : above) = middle;
  }
  // The shortest decimal in the last interval that still shows it, when one does.
  double found = at(above) == shown ? above : at(below) == shown ? below : (below + above) / 2;
  // A rounder value is kept only if it reads exactly the same, so 2.9999999 becomes 3 only when 3
  // shows `shown` too.
  const double rounded = std::round(found * 1e6) / 1e6;
  if (at(rounded) == shown) found = rounded;
  const double whole = std::round(found);
  if (at(whole) == shown) found = whole;
  return found;
}

void SliderMargin(double& from, double& to) {
  // 0 to 100 becomes -5 to 105; a reversed 100 to 0 gives a negative margin and still widens, to
  // 105 to -5.
  const double margin = (to - from) / 20;
  from -= margin;
  to += margin;
}
