// What the page gets back from the engine, apart from any module: each
// action's reply, the lines said about it, and the pieces of the state's
// JSON that are decisions of their own (an event's totals, how a gauge
// uses a variable it does not draw). Plain values in, JSON text out; the
// state's JSON itself is gathered in state_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/panel_layout.h"
#include "host/preview/json.h"
#include "host/preview/preview_engine.h"

ActionReply Done(const std::string& json);
// Not done, with why: {"error":"..."}.
ActionReply Refused(const std::string& why);
// Refused: there is no instance `number` ("no instance #9").
ActionReply NoInstance(uint32_t number);
// A file an action writes, sent with its reply: the worker may write no
// folder of the user's (its sandbox binds them read-only), so the
// supervisor writes it (WriteActionFiles) before the page hears.
Json FileToWrite(const std::string& path, const std::string& text);

// kSet: the token, the value as its shortest decimal and its bits.
std::string SetReply(VariableToken token, double value);
// kDrive: the source variable set, the value it was set to and what the
// needle shows with it.
std::string DriveReply(VariableToken token, double source, double shown);
// kMove: the instance's drawn rectangle after the move.
std::string MoveReply(uint32_t instance, int32_t x, int32_t y, int32_t width, int32_t height);

// kClick, by how far it went: on no gauge; on one that is not running
// (`state` its word); on a running one where no click area holds the
// point; or played, at face pixel `face` with `flags`, answered by mouse
// entry `area` whose handler gave `result` (none: not called).
std::string ClickOnNothing();
std::string ClickNotRunning(uint32_t instance, const std::string& state);
std::string ClickOnNoArea(uint32_t instance);
std::string ClickReply(uint32_t instance, PixelPoint face, uint32_t flags,
                       std::optional<size_t> area, std::optional<int32_t> result);

// kSave: what was written (`writes`, FileToWrite each), how many gauge
// lines changed, and where the file's own text was kept (empty: not kept);
// `shown_path` and `shown_kept` as messages show them.
std::string SaveReply(const std::string& shown_path, size_t lines, const std::string& shown_kept,
                      const Json& writes);
// The line said after a Save.
std::string SavedNotice(const std::string& shown_path, size_t lines, const std::string& shown_kept);

// Where a recording ending at this local time is written, in `folder`:
// recorded-YYYYMMDD-HHMMSS.scn.
struct LocalTime {
  unsigned year, month, day, hour, minute, second;
};
std::string RecordingPath(const std::string& folder, const LocalTime& at);

// "#RRGGBB".
std::string ColourText(PanelColour colour);

// A layout warning as the page lists it: "line N: text", or the text
// alone for the panel as a whole (line 0).
std::string WarningText(const LayoutWarning& warning);

// One event id with its parameter as the events view shows it: its total
// count over every instance that sent it, the latest update at which one
// did, and each sender's own figures, in the order given.
struct EventSender {
  uint32_t instance = 0;
  std::string gauge;  // "#2 Q54_oil_pres"
  uint64_t count = 0;
  uint64_t last_update = 0;
};
Json EventJson(uint32_t event, uint32_t parameter, const std::vector<EventSender>& senders);

// How a gauge uses a variable it draws nothing from: it refreshes it (and,
// when it sends events, its callbacks may read it to decide them), or the
// variable is one of its needles' or icons' sources not drawn yet.
std::string UseWords(bool refreshes, bool sends_events);
