#include "tests/model/gauge_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

namespace model {
namespace {

// Comparisons are strict and false for NaN; the upper bound is tested first.
double Clamp(double x, double low, double high) {
  if (x > high) return high;
  if (x < low) return low;
  return x;
}

// The needle laws before holding: every one rises with its source.
double RpmShown(double v) { return v + 1000.0; }
double PressureShown(double v) { return v * 0.0069444; }
double TemperatureShown(double v) { return (v - 479.0) * 0.5556; }
double AirspeedShown(double v) { return v * 1.85; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The doubles around where `shown` reaches `bound`: the last source whose
// shown value is below it and a few either side.
void AddAroundBound(double (*shown)(double), double guess, double bound,
                    std::vector<double>* values) {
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

const std::vector<std::string>& GaugeModel::GaugeNames() {
  static const std::vector<std::string> names = {"KD_71_RPM_1",   "KD_71_RPM_2",   "Q54_Fuel_Pres",
                                                 "Q54_oil_pres",  "Q54_oil_pres2", "Q54_oil_temp",
                                                 "Q54_oil_temp2", "KD71_coolant1", "KD71_coolant2",
                                                 "Q54_asi_kph1",  "HVRMapswitch1"};
  return names;
}

const GaugeModel* GaugeModel::Find(const std::string& gauge_name) {
  static const std::map<std::string, GaugeModel> models = [] {
    const std::vector<uint32_t> rpm_list = {700, 390, 60, 0, 2, 73};
    std::map<std::string, GaugeModel> m;
    auto add = [&m](const char* name, Kind kind, std::vector<uint32_t> list, uint32_t source,
                    std::optional<ClickArea> click = std::nullopt) {
      m.emplace(name, GaugeModel(name, kind, std::move(list), source, click));
    };
    add("KD_71_RPM_1", Kind::kFrontRpm, rpm_list, 390);
    add("KD_71_RPM_2", Kind::kRearRpm, rpm_list, 708);
    add("Q54_Fuel_Pres", Kind::kFuelPressure, {}, 425);
    add("Q54_oil_pres", Kind::kOilPressure, {73, 700}, 562);
    add("Q54_oil_pres2", Kind::kOilPressure, {73, 700}, 572);
    add("Q54_oil_temp", Kind::kOilTemperature, {}, 561);
    add("Q54_oil_temp2", Kind::kOilTemperature, {}, 571);
    add("KD71_coolant1", Kind::kCoolantTemperature, {73, 561, 341}, 417);
    add("KD71_coolant2", Kind::kCoolantTemperature, {73, 561, 341}, 456);
    add("Q54_asi_kph1", Kind::kAirspeed, {}, 61);
    // Nearly the whole 80 x 135 face answers the host's 0x20000000 action.
    add("HVRMapswitch1", Kind::kMapSwitch, {904, 0}, 0,
        ClickArea{.left = 3, .top = 2, .width = 73, .height = 129, .mouse_flags = 0x20000000});
    return m;
  }();
  const auto it = models.find(gauge_name);
  return it == models.end() ? nullptr : &it->second;
}

Update GaugeModel::Evaluate(double v, const std::vector<double>& listed,
                            int32_t switch_state) const {
  Update out{};
  switch (kind_) {
    case Kind::kFrontRpm: {
      const double x = RpmShown(v);
      const double a = listed[5];  // token 73
      const double r = listed[1];  // token 390 of the list, not the needle's
      if (a < 10.0 && r > 1000.0) out.events.push_back({0x10210, 0});
      if (a > 30.0) out.events.push_back({0x10211, 0});
      out.value = Clamp(x, 1400.0, 4600.0);
      break;
    }
    case Kind::kRearRpm:
      out.value = Clamp(RpmShown(v), 1400.0, 4600.0);
      break;
    case Kind::kFuelPressure:
      out.value = Clamp(PressureShown(v), 0.0, 5.0);
      break;
    case Kind::kOilPressure: {
      out.value = PressureShown(v);
      const bool holds = listed[0] < 10.0 && listed[1] > 2000.0;
      out.events.push_back({holds ? 0x1020Bu : 0x1020Cu, 0});
      out.events.push_back({holds ? 0x10201u : 0x10202u, 0});
      break;
    }
    case Kind::kOilTemperature:
      out.value = Clamp(TemperatureShown(v), 0.0, 130.0);
      break;
    case Kind::kCoolantTemperature:
      out.value = Clamp(TemperatureShown(v), 0.0, 110.0);
      break;
    case Kind::kAirspeed:
      out.value = Clamp(AirspeedShown(v), 80.0, 800.0);
      break;
    case Kind::kMapSwitch:
      out.value = static_cast<double>(switch_state);
      break;
  }
  return out;
}

Update GaugeModel::Click(int32_t* switch_state, uint32_t mouse_flags) {
  if (mouse_flags == 0) {
    *switch_state = 0;
  } else {
    *switch_state = *switch_state == 1 ? 0 : 1;
  }
  return {.value = 0.0, .events = {{0x10173, 0}}};
}

std::vector<double> GaugeModel::EdgeValues(size_t input) const {
  std::vector<double> values;
  if (input == 0) {
    switch (kind_) {
      case Kind::kFrontRpm:
      case Kind::kRearRpm:
        AddAroundBound(RpmShown, 400.0, 1400.0, &values);
        AddAroundBound(RpmShown, 3600.0, 4600.0, &values);
        break;
      case Kind::kFuelPressure:
        AddAroundBound(PressureShown, 0.0, 0.0, &values);
        AddAroundBound(PressureShown, 5.0 / 0.0069444, 5.0, &values);
        break;
      case Kind::kOilTemperature:
      case Kind::kCoolantTemperature:
        AddAroundBound(TemperatureShown, 479.0, 0.0, &values);
        AddAroundBound(TemperatureShown,
                       479.0 + (kind_ == Kind::kOilTemperature ? 130.0 : 110.0) / 0.5556,
                       kind_ == Kind::kOilTemperature ? 130.0 : 110.0, &values);
        break;
      case Kind::kAirspeed:
        AddAroundBound(AirspeedShown, 80.0 / 1.85, 80.0, &values);
        AddAroundBound(AirspeedShown, 800.0 / 1.85, 800.0, &values);
        break;
      case Kind::kOilPressure:  // unheld
      case Kind::kMapSwitch:    // no source
        break;
    }
    return values;
  }
  const size_t listed = input - 1;
  if (kind_ == Kind::kFrontRpm && listed == 5) {
    AddAroundThreshold(10.0, &values);
    AddAroundThreshold(30.0, &values);
  } else if (kind_ == Kind::kFrontRpm && listed == 1) {
    AddAroundThreshold(1000.0, &values);
  } else if (kind_ == Kind::kOilPressure) {
    AddAroundThreshold(listed == 0 ? 10.0 : 2000.0, &values);
  }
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
