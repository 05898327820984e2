// What runs the modules of a live preview, behind the one narrow interface
// the page's server uses: actions in (set a variable, click, pause, step,
// reset, sweep, restart), and after every step a published view out (the
// frame as PNG, the variables, the instances, the call log). The engine
// calls the modules on the worker's main thread, the one the call guard
// watches (ModuleEngine, in the worker process); the supervisor's board and
// server never call into a module, and get the engine's views and replies
// over the worker's channel (preview.cpp, engine_wire.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/panel_file.h"
#include "host/picture/canvas.h"
#include "runtime/gauge_records.h"

// One request of the page or of a script, as the API takes it.
enum class ActionKind : uint8_t {
  kSet,    // token, value
  kClick,  // x, y (panel pixels), flags (none: the click area's own)
  kPause,  // no updates until kResume; kStep plays one
  kResume,
  kStep,
  kReset,      // PreKill then PreInitialize on every instance
  kSweep,      // token over low..high and back, period seconds
  kStopSweep,  // every sweep ends, its variable keeps its value
  kRestart,    // instance: its module loaded again after a fault
  kMove,       // instance, x, y, width, height (none: the face's proportions)
  kSave,       // the layout written to the panel file; force: over a change on disk
  kRevert,     // the layout as the panel file has it, unsaved moves dropped
  kRecord,     // value 1: a scenario begins (the clock paused); 0: it ends, written
  kDrive,      // instance, value: the source value that makes its needle show it
  kAdd,        // text (a module file as the panel would write it), x, y: a new gauge
  kRemove,     // instance: off the panel (its line goes at the next Save)
};

struct Action {
  ActionKind kind = ActionKind::kStep;
  VariableToken token = 0;
  double value = 0;
  int32_t x = 0, y = 0;
  std::optional<uint32_t> flags;
  double low = 0, high = 0, period = 0;
  uint32_t instance = 0;
  int32_t width = 0;
  std::optional<int32_t> height;
  bool force = false;
  std::string text;
};

// Whether the engine did it; `json` is the reply's body (an object).
struct ActionReply {
  bool done = false;
  std::string json;
};

// One instance's picture on the panel, as the host drew it at its last
// update; the page lays the tiles over one another in instance order, so
// that only what changed goes out again.
struct PreviewTile {
  uint32_t instance = 0;                        // 1, 2, ... (later ones on top)
  int32_t x = 0, y = 0, width = 0, height = 0;  // drawn rectangle, panel pixels
  uint64_t frame = 0;                           // the frame at which it last changed
  std::shared_ptr<const std::string> png;       // null: nothing drawn (not loaded)
  std::shared_ptr<const Picture> picture;       // the same, undecoded
};

// What the page shows after a step, built by the engine and read by the
// server as it is.
struct PreviewView {
  uint64_t update = 0;  // updates played so far
  uint64_t frame = 0;   // grows whenever a tile changed
  std::vector<PreviewTile> tiles;
  int32_t width = 1, height = 1;  // the panel's size
  PanelColour background;
  std::string state_json;      // variables, instances, pause, notices (README: the API)
  std::string variables_json;  // {"variables":[...]}, as in state_json
};

// The whole panel as one picture: its background, then every tile in
// order, clipped.
Picture ComposePanel(const PreviewView& view);

struct LogLine {
  uint64_t sequence;  // 1, 2, ... over the whole preview
  uint64_t update;    // the update it belongs to (0: before the first)
  std::string text;   // "#2 KD_71_RPM_1 preupdate RefreshVariable:700"
};

// Where the engine puts what it made: the server's side implements it.
class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  virtual void Publish(PreviewView view) = 0;
  virtual void Log(std::vector<LogLine> lines) = 0;
  // A line for the preview's stdout (a module fault, a reload).
  virtual void Say(const std::string& line) = 0;
};

class PreviewEngine {
 public:
  virtual ~PreviewEngine() = default;
  // Loads every module, plays the Linkage's initialise and PreInitialize on
  // every instance, publishes the first view.
  virtual void Start() = 0;
  // One tick of the update clock: an update unless paused, a look at the
  // module files (reload when one changed), a published view.
  virtual void Tick() = 0;
  virtual ActionReply Act(const Action& action) = 0;
  // PreKill on every instance, release, unload.
  virtual void Stop() = 0;
};

// What the preview plays: a panel file's size, background and gauges, or,
// with width 0, module files laid side by side at their own size (then
// each placement's width is 0 and its gauge name empty).
struct PreviewPanel {
  std::string path;  // the panel file, watched; empty for module files alone
  int32_t width = 0;
  int32_t height = 0;
  PanelColour background;
  std::vector<PanelPlacement> gauges;
};

// The engine on this process's host core, in one host session. `rate`:
// updates per second, for the sweeps' periods.
std::unique_ptr<PreviewEngine> MakeModuleEngine(PreviewPanel panel, double rate, PreviewSink& sink);
