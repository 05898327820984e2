// A reference model of every shipped gauge, driven by the gauges'
// expectations (tests/expectations/<GAUGE>.expect, written from their
// documented behaviour): it includes none of the gauge code. One needle law
// (the steps in order, then the hold) and one event rule serve every needle
// gauge; the map switch's click rule is the one switch's. Tests drive a
// real module and this model side by side and compare what each does:
// values bit for bit, events, refreshes, the switch position.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/expectations/expectations.h"

namespace model {

struct Event {
  uint32_t id;
  uint32_t parameter;
  bool operator==(const Event&) const = default;
};
// As the expectations write it: "0x10210:0" (also gtest's printer).
std::ostream& operator<<(std::ostream& out, const Event& event);
void PrintTo(const Event& event, std::ostream* out);

// What one call of a gauge's value callback produced.
struct Update {
  double value;
  std::vector<Event> events;
};

// A mouse-list click area: the face pixels it covers (left <= x < left +
// width, likewise y) and the host actions it answers to.
struct ClickArea {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint32_t mouse_flags;
  bool Holds(int32_t x, int32_t y) const;
};

// One loaded module: what it refreshes and the state it keeps.
class GaugeModel {
 public:
  // Null for a gauge without expectations.
  static const GaugeModel* Find(const std::string& gauge_name);
  static const std::vector<std::string>& GaugeNames();

  const std::string& name() const { return gauge_->name; }
  // The expectations it is built from (each value with its row).
  const expectations::Gauge& expected() const { return *gauge_; }
  // The module-variable list, in refresh order.
  const std::vector<uint32_t>& listed_tokens() const { return gauge_->variables; }
  // The child element's source token (0 for the map switch's icon).
  uint32_t source_token() const { return gauge_->source_token; }
  bool has_click_area() const { return click_area_.has_value(); }
  const std::optional<ClickArea>& click_area() const { return click_area_; }
  // Frames of the child element when it is an icon; 0 for a needle.
  uint32_t icon_frame_count() const { return gauge_->icon_frames; }
  // Whether the first PreDraw after loading puts the switch to OFF.
  bool resets_at_first_draw() const { return gauge_->first_draw_off; }

  // The child element's callback, given its refreshed source value and the
  // values of the module-variable list as of the last PreUpdate (same order
  // as listed_tokens(); zeros before any). `switch_state` is the map switch's
  // position (ignored elsewhere).
  Update Evaluate(double source, const std::vector<double>& listed, int32_t switch_state) const;

  // The map switch's click handler: new position and the events sent.
  Update Click(int32_t* switch_state, uint32_t mouse_flags) const;

  // Inputs where the gauge's behaviour turns: for input 0 (the source) the
  // values around every bound the shown value is held at; for input 1 + i
  // (listed_tokens()[i]) the values around every threshold an event depends
  // on. A few neighbouring doubles on each side of each turning point.
  std::vector<double> EdgeValues(size_t input) const;

 private:
  explicit GaugeModel(const expectations::Gauge& gauge);
  // The value of the module-variable list's first record of `token`.
  double Listed(const std::vector<double>& listed, uint32_t token) const;

  const expectations::Gauge* gauge_;
  std::optional<ClickArea> click_area_;
};

// Values that catch faults at the edges of IEEE arithmetic: both zeros,
// quiet and signalling NaNs of both signs, infinities, denormals, the
// smallest normals and the largest doubles.
const std::vector<double>& SpecialValues();

// What the host holds once a value callback has returned. On i386 a FLOAT64
// result comes back in the x87 register ST(0), and loading a signalling NaN
// there quiets it: the host receives the same NaN with its quiet bit (bit
// 51) set, sign and payload kept. Every other value, denormals included,
// arrives bit for bit. Each of our callbacks does arithmetic on its source,
// which already quiets a signalling NaN, so for them this changes nothing;
// it matters for a callback that returns a value it was handed unchanged.
double ReceivedByHost(double value);

// The frame an icon of `frame_count` frames shows for a callback result, as
// the host picks it: the value rounded to the nearest index, halves up,
// within 0..frame_count - 1; the nearest frame past either end, frame 0 for
// NaN.
uint32_t FrameShown(double value, uint32_t frame_count);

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
