#include "tests/model/gauge_model.h"

#include <map>

namespace model {
namespace {

// Comparisons are strict and false for NaN; the upper bound is tested first.
double Clamp(double x, double low, double high) {
  if (x > high) return high;
  if (x < low) return low;
  return x;
}

}  // namespace

const std::vector<std::string>& GaugeModel::GaugeNames() {
  static const std::vector<std::string> names = {
      "KD_71_RPM_1",  "KD_71_RPM_2",   "Q54_Fuel_Pres", "Q54_oil_pres",
      "Q54_oil_pres2", "Q54_oil_temp", "Q54_oil_temp2", "KD71_coolant1",
      "KD71_coolant2", "Q54_asi_kph1", "HVRMapswitch1"};
  return names;
}

const GaugeModel* GaugeModel::Find(const std::string& gauge_name) {
  static const std::map<std::string, GaugeModel> models = [] {
    const std::vector<uint32_t> rpm_list = {700, 390, 60, 0, 2, 73};
    std::map<std::string, GaugeModel> m;
    auto add = [&m](const char* name, Kind kind, std::vector<uint32_t> list, uint32_t source,
                    bool click = false) {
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
    add("HVRMapswitch1", Kind::kMapSwitch, {904, 0}, 0, true);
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
      const double x = v + 1000.0;
      const double a = listed[5];  // token 73
      const double r = listed[1];  // token 390 of the list, not the needle's
      if (a < 10.0 && r > 1000.0) out.events.push_back({0x10210, 0});
      if (a > 30.0) out.events.push_back({0x10211, 0});
      out.value = Clamp(x, 1400.0, 4600.0);
      break;
    }
    case Kind::kRearRpm:
      out.value = Clamp(v + 1000.0, 1400.0, 4600.0);
      break;
    case Kind::kFuelPressure:
      out.value = Clamp(v * 0.0069444, 0.0, 5.0);
      break;
    case Kind::kOilPressure: {
      out.value = v * 0.0069444;
      const bool holds = listed[0] < 10.0 && listed[1] > 2000.0;
      out.events.push_back({holds ? 0x1020Bu : 0x1020Cu, 0});
      out.events.push_back({holds ? 0x10201u : 0x10202u, 0});
      break;
    }
    case Kind::kOilTemperature:
      out.value = Clamp((v - 479.0) * 0.5556, 0.0, 130.0);
      break;
    case Kind::kCoolantTemperature:
      out.value = Clamp((v - 479.0) * 0.5556, 0.0, 110.0);
      break;
    case Kind::kAirspeed:
      out.value = Clamp(v * 1.85, 80.0, 800.0);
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

}  // namespace model
