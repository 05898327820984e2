// The panel's running state as the page reads it (README: the API): each
// instance with its place, state, click areas and what it shows; each
// variable with its range and how every gauge uses it; the events view;
// the notices. Gathered from PanelState; the shapes that are decisions of
// their own are engine_replies.h's.
#pragma once

#include <string>

#include "host/preview/json.h"
#include "host/preview/panel_state.h"

Json InstanceJson(const PanelState& state, const Instance& instance);
// Every event id with its parameter, by the instances that sent it.
Json EventsJson(const PanelState& state);
// How each instance on the panel uses `variable`: the source of a needle or
// icon (with what it shows now), or only refreshed (its callbacks may read
// it to decide the events it sends).
Json UsesJson(const PanelState& state, const Variable& variable);
Json VariablesJson(const PanelState& state);
// The whole state, `panel` the layout's own part (LayoutEdit), `recording`
// whether a scenario is being recorded (the clock then waits), `rate` the
// updates per second.
std::string StateJson(const PanelState& state, const Json& panel, bool recording, double rate);
