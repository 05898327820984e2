// A reference model of every shipped gauge, written from the gauges'
// documented behaviour alone: it includes none of the gauge code. Tests
// drive a real module and this model side by side and compare what each
// does: values bit for bit, events, refreshes, the switch position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Event {
  uint32_t id;
  uint32_t parameter;
  bool operator==(const Event&) const = default;
};

// What one call of a gauge's value callback produced.
struct Update {
  double value;
  std::vector<Event> events;
};

// One loaded module: what it refreshes and the state it keeps.
class GaugeModel {
 public:
  // Null for a name that is not one of ours.
  static const GaugeModel* Find(const std::string& gauge_name);
  static const std::vector<std::string>& GaugeNames();

  const std::string& name() const { return name_; }
  // The module-variable list, in refresh order.
  const std::vector<uint32_t>& listed_tokens() const { return listed_tokens_; }
  // The child element's source token (0 for the map switch's icon).
  uint32_t source_token() const { return source_token_; }
  bool has_click_area() const { return has_click_area_; }

  // The child element's callback, given its refreshed source value and the
  // values of the module-variable list as of the last PreUpdate (same order
  // as listed_tokens(); zeros before any). `switch_state` is the map switch's
  // position (ignored elsewhere).
  Update Evaluate(double source, const std::vector<double>& listed, int32_t switch_state) const;

  // The map switch's click handler: new position and the events sent.
  static Update Click(int32_t* switch_state, uint32_t mouse_flags);

 private:
  enum class Kind {
    kFrontRpm, kRearRpm, kFuelPressure, kOilPressure, kOilTemperature,
    kCoolantTemperature, kAirspeed, kMapSwitch,
  };
  GaugeModel(std::string name, Kind kind, std::vector<uint32_t> listed, uint32_t source,
             bool click)
      : name_(std::move(name)), kind_(kind), listed_tokens_(std::move(listed)),
        source_token_(source), has_click_area_(click) {}

  std::string name_;
  Kind kind_;
  std::vector<uint32_t> listed_tokens_;
  uint32_t source_token_;
  bool has_click_area_;
};

// Per-module state of the service handler's first-draw step and the map
// switch, as the host sees it from outside.
struct SwitchModel {
  int32_t position = 0;  // 0 OFF, 1 ON
  bool first_draw_done = false;
  // PreDraw: the first one after loading resets the switch to OFF.
  void PreDraw() {
    if (!first_draw_done) {
      first_draw_done = true;
      position = 0;
    }
  }
};

}  // namespace model
