#include "tests/model/gauge_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

namespace model {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The doubles around where `shown` reaches `bound`: the last source whose
// shown value is below it and a few either side.
template <typename Shown>
void AddAroundBound(const Shown& shown, double guess, double bound, std::vector<double>* values) {
  double x = guess;
  for (int i = 0; i < 1000 && !(shown(x) < bound); ++i) x = std::nextafter(x, -kInfinity);
  for (int i = 0; i < 1000 && shown(std::nextafter(x, kInfinity)) < bound; ++i) {
    x = std::nextafter(x, kInfinity);
  }
  double below = x;
  for (int i = 0; i < 2; ++i) below = std::nextafter(below, -kInfinity);
  for (int i = 0; i < 6; ++i, below = std::nextafter(below, kInfinity)) values->push_back(below);
}

// A threshold a listed value is compared with: it, its neighbours, and a
// value clearly either side.
void AddAroundThreshold(double threshold, std::vector<double>* values) {
  values->insert(values->end(),
                 {threshold, std::nextafter(threshold, -kInfinity),
                  std::nextafter(threshold, kInfinity), threshold - 0.5, threshold + 0.5});
}

}  // namespace

bool ClickArea::Holds(int32_t x, int32_t y) const {
  // 64-bit sums: a box at the edge of the int32 range must not wrap.
  return left <= x && int64_t{x} < int64_t{left} + width && top <= y &&
         int64_t{y} < int64_t{top} + height;
}

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << expectations::EventText(event.id, event.parameter);
}
void PrintTo(const Event& event, std::ostream* out) { *out << event; }

GaugeModel::GaugeModel(const expectations::Gauge& gauge) : gauge_(&gauge) {
  if (gauge.click_area) {
    const expectations::ClickArea& area = *gauge.click_area;
    click_area_ = ClickArea{.left = area.left,
                            .top = area.top,
                            .width = area.width,
                            .height = area.height,
                            .mouse_flags = area.mouse_flags};
  }
}

const std::vector<std::string>& GaugeModel::GaugeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const expectations::Gauge& gauge : expectations::All()) out.push_back(gauge.name);
    return out;
  }();
  return names;
}

const GaugeModel* GaugeModel::Find(const std::string& gauge_name) {
  static const std::map<std::string, GaugeModel> models = [] {
    std::map<std::string, GaugeModel> m;
    for (const expectations::Gauge& gauge : expectations::All()) {
      m.emplace(gauge.name, GaugeModel(gauge));
    }
    return m;
  }();
  const auto it = models.find(gauge_name);
  return it == models.end() ? nullptr : &it->second;
}

double GaugeModel::Listed(const std::vector<double>& listed, uint32_t token) const {
  for (size_t i = 0; i < gauge_->variables.size() && i < listed.size(); ++i) {
    if (gauge_->variables[i] == token) return listed[i];
  }
  return 0.0;  // a condition on a token the list lacks: the file says so
}

Update GaugeModel::Evaluate(double v, const std::vector<double>& listed,
                            int32_t switch_state) const {
  Update out{};
  if (gauge_->is_switch) {
    out.value = static_cast<double>(switch_state);
    return out;
  }
  // Each event in order, on the list's values; comparisons strict, false
  // for NaN. The value does not depend on them.
  for (const expectations::Event& event : gauge_->events) {
    bool holds = true;
    for (const expectations::Condition& condition : event.when) {
      const double value = Listed(listed, condition.token);
      holds = holds && (condition.comparison == '<' ? value < condition.threshold
                                                    : value > condition.threshold);
    }
    if (holds) {
      out.events.push_back({event.id, event.parameter});
    } else if (event.otherwise) {
      out.events.push_back({*event.otherwise, event.parameter});
    }
  }
  out.value = gauge_->Shown(v);
  return out;
}

Update GaugeModel::Click(int32_t* switch_state, uint32_t mouse_flags) const {
  if (mouse_flags == 0) {
    *switch_state = 0;
  } else {
    *switch_state = *switch_state == 1 ? 0 : 1;
  }
  Update out{.value = 0.0, .events = {}};
  if (gauge_->click_event) {
    out.events.push_back({gauge_->click_event->id, gauge_->click_event->parameter});
  }
  return out;
}

std::vector<double> GaugeModel::EdgeValues(size_t input) const {
  std::vector<double> values;
  if (input == 0) {
    if (gauge_->hold) {
      const auto unheld = [this](double x) { return gauge_->Unheld(x); };
      for (double bound : {gauge_->hold->low, gauge_->hold->high}) {
        AddAroundBound(unheld, gauge_->SourceFor(bound), bound, &values);
      }
    }
    return values;
  }
  // The thresholds of every condition on this record (the first of its token).
  const size_t index = input - 1;
  if (index >= gauge_->variables.size()) return values;
  const uint32_t token = gauge_->variables[index];
  for (size_t i = 0; i < index; ++i) {
    if (gauge_->variables[i] == token) return values;
  }
  std::vector<double> thresholds;
  for (const expectations::Event& event : gauge_->events) {
    for (const expectations::Condition& condition : event.when) {
      if (condition.token == token && std::find(thresholds.begin(), thresholds.end(),
                                                condition.threshold) == thresholds.end()) {
        thresholds.push_back(condition.threshold);
      }
    }
  }
  for (double threshold : thresholds) AddAroundThreshold(threshold, &values);
  return values;
}

const std::vector<double>& SpecialValues() {
  static const std::vector<double> values = [] {
    const uint64_t bits[] = {
        0x0000000000000000, 0x8000000000000000,  // both zeros
        0x7FF8000000000000, 0xFFF8000000000000,  // quiet NaNs
        0x7FF8000000000001, 0xFFFFFFFFFFFFFFFF,  // quiet NaNs with a payload
        0x7FF4000000000000, 0x7FF0000000000001,  // signalling NaNs
        0xFFF4000000000000, 0x7FF7FFFFFFFFFFFF,
        0x7FF0000000000000, 0xFFF0000000000000,  // infinities
        0x0000000000000001, 0x8000000000000001,  // smallest denormals
        0x000FFFFFFFFFFFFF, 0x800FFFFFFFFFFFFF,  // largest denormals
        0x0010000000000000, 0x8010000000000000,  // smallest normals
        0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  // largest doubles
        0x3FF0000000000000, 0xBFF0000000000000,  // 1, -1
    };
    std::vector<double> v;
    for (uint64_t b : bits) v.push_back(std::bit_cast<double>(b));
    return v;
  }();
  return values;
}

double ReceivedByHost(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  constexpr uint64_t kExponent = 0x7FF0000000000000;
  constexpr uint64_t kQuietBit = 0x0008000000000000;
  const bool nan = (bits & kExponent) == kExponent && (bits & 0x000FFFFFFFFFFFFF) != 0;
  return nan ? std::bit_cast<double>(bits | kQuietBit) : value;
}

uint32_t FrameShown(double value, uint32_t frame_count) {
  const double last = frame_count == 0 ? 0.0 : static_cast<double>(frame_count - 1);
  if (!(value > 0.0)) return 0;
  if (value >= last) return static_cast<uint32_t>(last);
  // The whole part, and one more when the fraction is a half or more (the
  // subtraction is exact for every double below `last`).
  const double whole = std::floor(value);
  const double frame = value - whole >= 0.5 ? whole + 1.0 : whole;
  return static_cast<uint32_t>(std::min(frame, last));
}

}  // namespace model
