// What the page sees of the panel: each instance's picture, drawn from the
// values its last update gave and scaled to its drawn size, with what each
// needle and icon shows; and the views published to the sink, a tile per
// instance sent again only when it changed, the state's JSON as last made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/panel/panel_gauge.h"
#include "host/preview/json.h"
#include "host/preview/panel_state.h"

class EngineViews {
 public:
  explicit EngineViews(PanelState& state) : state_(state) {}

  // Draws `instance` from `updates` (kept as it is when they are the values
  // it shows already); a picture that cannot be drawn freezes its file.
  void Draw(Instance& instance, const std::vector<ElementUpdate>& updates);
  // The view to the sink: the tiles that changed since the last, and the
  // state's JSON, made anew by `state_json` when `state` (or never made).
  void Publish(bool first, bool state, const std::function<std::string()>& state_json);

 private:
  // Each needle's and icon's source, value and what it shows, as drawn.
  Json Shows(const Instance& instance, const std::vector<ElementUpdate>& updates) const;

  PanelState& state_;
  uint64_t frame_ = 0;
  std::string state_json_, variables_json_;  // as last made
};
