/*
 * Pure arithmetic and text parsing, with no state kept between calls.
 */
#include "host/preview/panel_rules.h"

#include <cmath>

#include "host/core/text/value_text.h"

// The subtraction is unsigned, so `update` must not precede `first_update`. Low 0, high 100,
// period 4, rate 10: 30 updates in, phase is 0.75, share 0.5, value 50.
double SweepValue(const Sweep& sweep, uint64_t update, double rate) {
  const double phase = std::fmod(double(update - sweep.first_update) / (sweep.period * rate), 1.0);
  const double share = phase < 0.5 ? phase * 2 : 2 - phase * 2;
  return sweep.low + (sweep.high - sweep.low) * share;
}

std::optional<Refresh> RefreshIn(std::string_view line) {
  static constexpr std::string_view kRefresh = "RefreshVariable:";
  const size_t at = line.find(kRefresh);
  if (at == std::string_view::npos) return std::nullopt;
  const auto token = ParseDecimal(line.substr(at + kRefresh.size()));
  const size_t hash = line.find(' ');
  const auto number = ParseDecimal(line.substr(1, hash - 1));
  if (!token || !number) return std::nullopt;
  return Refresh{.instance = *number, .token = *token};
}
