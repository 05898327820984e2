/*
 * Turns PanelState into the JSON text the page reads. StateJson gathers the whole from one builder
 * each for instances, variables and events, and VariablesJson asks UsesJson about each variable in
 * turn. Nothing here changes the state. Throughout, an instance's number is its position in
 * `state.instances` plus one, so a removed instance must keep its slot or the labels would name
 * the wrong gauge.
 */
#include "host/preview/state_json.h"

#include <algorithm>

#include "host/core/text/value_text.h"
#include "host/preview/engine_replies.h"

namespace {

// The bound passed to ReadString for a tooltip, whose text lies in the module's own image.
constexpr size_t kMaxTooltip = 256;

}  // namespace

// Puts together what the instance itself stores, what its module's mouse entries declare and which
// tokens it refreshes. The keys "areas", "tooltip" and "refreshes" are written even when there is
// nothing to put in them, so a reader need not test for them.
Json InstanceJson(const PanelState& state, const Instance& instance) {
  const ModuleFile& file = state.files[instance.file];
  const PanelPlacement& placement = instance.placement;
  Json json = {{"number", instance.number},
               {"gauge", file.gauge_name},
               {"file", file.path},
               {"line", placement.line},
               {"x", instance.x},
               {"y", instance.y},
               {"width", instance.width},
               {"height", instance.height},
               {"height_given", placement.height.has_value()},
               {"face_width", instance.face_width},
               {"face_height", instance.face_height},
               {"state", StateWord(instance.state)},
               {"problem", instance.problem},
               {"shows", instance.shows}};
  Json areas = Json::array();
  std::string tooltip;
  // Mouse entries are reached through the live gauge, so without one, or with a file that is not
  // playable, the areas and tooltip stay empty.
  if (file.playable && instance.gauge != nullptr) {
    for (const WalkedMouseEntry& walked : instance.gauge->walk().mouse_entries) {
      const MouseEntry& entry = walked.entry;
      // The first tooltip that reads as non-empty text wins. An entry whose text cannot be read
      // leaves `tooltip` empty, so a later one may still fill it.
      if (entry.kind == kMouseTooltip && tooltip.empty()) {
        const auto text = instance.gauge->module().image().ReadString(
            reinterpret_cast<uintptr_t>(entry.handler.tooltip_text), kMaxTooltip);
        if (text) tooltip = *text;
      }
      if (entry.kind != kMouseClickArea) continue;
      areas.push_back({{"left", entry.box.left},
                       {"top", entry.box.top},
                       {"width", entry.box.width},
                       {"height", entry.box.height},
                       {"flags", HexNumber(entry.mouse_flags)},
                       {"cursor", entry.cursor}});
    }
  }
  json["areas"] = std::move(areas);
  json["tooltip"] = tooltip;
  Json refreshes = Json::array();
  // The state keeps, per token, the instances that refresh it; this turns that round into the
  // tokens of one instance.
  for (const auto& [token, readers] : state.refreshed) {
    if (readers.contains(instance.number)) refreshes.push_back(token);
  }
  json["refreshes"] = std::move(refreshes);
  return json;
}

Json EventsJson(const PanelState& state) {
  Json events = Json::array();
  for (const auto& [id, senders] : state.events) {
    // Collected in full before the call, because EventJson takes all the senders of one id and
    // parameter together.
    std::vector<EventSender> by;
    for (const auto& [number, counted] : senders) {
      by.push_back({.instance = number,
                    .gauge = state.Label(state.instances[number - 1]),
                    .count = counted.count,
                    .last_update = counted.last_update});
    }
    events.push_back(EventJson(id.first, id.second, by));
  }
  return events;
}

// How instance `number` uses `token`: the source of a needle or icon
// (with what it shows now), or only refreshed (its callbacks may read it
// to decide the events it sends).
Json UsesJson(const PanelState& state, const Variable& variable) {
  // One instance can give several entries here, one for each shown element whose source is this
  // token, or a single entry in words when it uses the token without showing it. Removed instances
  // are passed over.
  Json uses = Json::array();
  for (const Instance& instance : state.instances) {
    if (instance.state == InstanceState::kRemoved) continue;
    bool source = false;
    for (const Json& shown : instance.shows) {
      if (shown["token"] != variable.token) continue;
      source = true;
      Json use = {{"instance", instance.number},
                  {"gauge", state.Label(instance)},
                  {"use", shown["kind"].get<std::string>() + " source"},
                  {"shows", shown["value"]}};
      // These three keys depend on the kind of element, so each is copied only where
      // InstanceJson's `shows` entry has it.
      if (shown.contains("angle")) use["angle"] = shown["angle"];
      if (shown.contains("figure")) use["figure"] = shown["figure"];
      if (shown.contains("frame")) use["frame"] = shown["frame"];
      uses.push_back(std::move(use));
    }
    const auto refreshed = state.refreshed.find(variable.token);
    const bool refreshes =
        refreshed != state.refreshed.end() && refreshed->second.contains(instance.number);
    // Reached by an instance that shows nothing from this token but refreshes it or is listed
    // among its readers. A source entry already says more, so it is not doubled.
    if (!source && (refreshes || variable.readers.contains(instance.number))) {
      // True when the instance has sent any event at all, whichever variable led to it.
      const bool sends =
          std::any_of(state.events.begin(), state.events.end(),
                      [&](const auto& event) { return event.second.contains(instance.number); });
      uses.push_back({{"instance", instance.number},
                      {"gauge", state.Label(instance)},
                      {"use", UseWords(refreshes, sends)}});
    }
  }
  return uses;
}

Json VariablesJson(const PanelState& state) {
  Json variables = Json::array();
  for (const Variable& v : state.variables) {
    // A variable counts as sweeping while at least one sweep in the state carries its token.
    const bool sweeping = std::any_of(state.sweeps.begin(), state.sweeps.end(),
                                      [&](const Sweep& s) { return s.token == v.token; });
    Json readers = Json::array();
    for (const uint32_t number : v.readers)
      readers.push_back(state.Label(state.instances[number - 1]));
    // The value goes out as text twice: the decimal to read, and the bit pattern, which also tells
    // apart values such as +0 and -0 that compare equal.
    variables.push_back({{"token", v.token},
                         {"name", NameOf(v.token)},
                         {"value", ShortestDecimal(v.value)},
                         {"bits", BitPattern(v.value)},
                         {"low", JsonReal(v.low)},
                         {"high", JsonReal(v.high)},
                         {"scaled", v.scaled},
                         {"sweeping", sweeping},
                         {"readers", std::move(readers)},
                         {"uses", UsesJson(state, v)}});
  }
  return variables;
}

std::string StateJson(const PanelState& state, const Json& panel, bool recording, double rate) {
  Json notices = Json::array();
  for (const auto& [sequence, text] : state.notices) {
    notices.push_back({{"sequence", sequence}, {"text", text}});
  }
  Json instances = Json::array();
  for (const Instance& instance : state.instances)
    instances.push_back(InstanceJson(state, instance));
  // "paused" is also true during a recording, even when `state.paused` is not, so the page shows
  // the clock as waiting. "log_next" is one past the last log sequence: after 41 it is 42.
  const Json shown = {{"update", state.update},
                      {"paused", state.paused || recording},
                      {"recording", recording},
                      {"rate", JsonReal(rate)},
                      {"background", ColourText(state.panel.background)},
                      {"width", state.panel_width},
                      {"height", state.panel_height},
                      {"log_next", state.log_sequence + 1},
                      {"panel", panel},
                      {"instances", std::move(instances)},
                      {"variables", VariablesJson(state)},
                      {"events", EventsJson(state)},
                      {"notices", std::move(notices)}};
  return JsonText(shown);
}
